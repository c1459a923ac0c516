// The console input: its stream as read, or whole lines of the terminal
// (edited at the prompt) handed out one byte at a time.
#include "reader/console.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/line_reader.h"
#include "platform/platform.h"
#include "reader/context.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

using kind = terminal_state::kind;

constexpr const char* prompt_text = "ops5: ";
// Before each further line of a form typed over several lines: the
// prompt's width, so the lines stay aligned.
constexpr const char* continuation_text = "..... ";
static_assert(std::char_traits<char>::length(continuation_text) ==
                  std::char_traits<char>::length(prompt_text),
              "the continuation prompt is as wide as the prompt");
// The history of edited lines, in the user's home folder.
constexpr const char* history_name = ".ops5_history";

// The stream of the console input (the interpreter's input stream, unless
// a caller put another one in its place).
FILE* console_stream(const reader_ctx& in) {
  return in.inputs.console.stream;
}

kind settle(reader_ctx& in) {
  terminal_state& t = in.term;
  if (t.console == kind::unknown) {
    bool terminal = platform::is_terminal(console_stream(in)) &&
                    in.host.stdin_is_terminal();
    t.console = terminal ? kind::terminal : kind::stream;
    if (terminal) platform::keep_interrupt();
  }
  return t.console;
}

// Editing needs the output at the terminal too, and a terminal that can
// move the cursor: none is named, or a dumb one (an editor's shell buffer)
// gets plain lines.
bool can_edit(const reader_ctx& in) {
  if (!platform::line_editing_built_in()) return false;
  if (!platform::is_terminal(in.con_out) || !in.host.stdout_is_terminal())
    return false;
  const char* term = std::getenv("TERM");
  return term && *term && std::strcmp(term, "dumb") != 0;
}

std::string history_path() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return "";
  std::string path = home;
  if (path.back() != '/') path += '/';
  return path + history_name;
}

platform::line_reader* editor(reader_ctx& in) {
  terminal_state& t = in.term;
  if (!t.editor_tried) {
    t.editor_tried = true;
    if (can_edit(in))
      t.editor = platform::open_line_reader(console_stream(in), in.con_out,
                                            history_path());
  }
  return t.editor;
}

// Only blanks, perhaps ending in a comment, are left of the line: the next
// form begins on a new one.
bool rest_is_blank(const terminal_state& t) {
  for (size_t i = t.next; i < t.line.size(); ++i) {
    char c = t.line[i];
    if (c == ';') return true;
    if (!is_blank(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The editor draws its line from the left margin.  Output that left the
// cursor inside a line (a write without crlf) is closed first: a line's
// width of blanks and a carriage return wrap to a new line only when the
// cursor was not at the margin.
void to_left_margin(reader_ctx& in) {
  int columns = platform::terminal_columns(in.con_out);
  for (int i = 0; i < columns; ++i) fputc(' ', in.con_out);
  if (columns > 0) fputc('\r', in.con_out);
}

// A line of a top-level form that is still open after the lines before it.
bool form_open(const reader_ctx& in, bool editable) {
  return editable && !in.eval.running && !in.term.batch &&
         in.inputs.console.open_parens > 0;
}

// Reads the next line of the terminal; false at the end of the input.
bool fill_line(reader_ctx& in, bool editable) {
  terminal_state& t = in.term;
  t.line.clear();
  t.next = 0;
  for (;;) {
    bool prompting = t.prompt_due;
    t.prompt_due = false;
    if (t.ended) {
      if (prompting) fputs(prompt_text, in.con_out);
      return false;
    }
    const char* prompt = prompting                 ? prompt_text
                         : form_open(in, editable) ? continuation_text
                                                   : "";
    platform::line_reader* ed =
        editable && !in.eval.running ? editor(in) : nullptr;
    // A run already stopping answers at once, without waiting.
    bool stopping = in.eval.running && platform::interrupt_pending();
    platform::line_status s;
    if (ed) {
      if (*prompt) to_left_margin(in);
      fflush(in.con_out);
      s = platform::read_edited_line(ed, prompt, t.line);
    } else {
      fputs(prompt, in.con_out);
      fflush(in.con_out);
      // During a run Ctrl-C belongs to the run: it stops the run after the
      // firing.
      s = platform::read_terminal_line(console_stream(in), !in.eval.running,
                                       t.line);
    }
    if (s == platform::line_status::line) return true;
    if (in.eval.running) {
      // A read of accept or acceptline cut by Ctrl-C, or ended by Ctrl-D,
      // answers as the end of the input does, and the session goes on: a
      // terminal is no file that has ended.  The cursor goes to a new line
      // as after an answer.
      t.line.clear();
      if (!stopping) fputc('\n', in.con_out);
      return false;
    }
    if (s == platform::line_status::ended) {
      t.ended = true;
      t.line.clear();
      return false;
    }
    // Ctrl-C: what was typed stays on the screen, and the same line is
    // asked for again under a fresh prompt.
    t.line.clear();
    fputc('\n', in.con_out);
    t.prompt_due = prompting;
  }
}

}  // namespace

void console_open(reader_ctx& in) {
  settle(in);
}

void console_prompt(reader_ctx& in) {
  terminal_state& t = in.term;
  if (settle(in) == kind::terminal && rest_is_blank(t)) {
    t.prompt_due = true;
    return;
  }
  fputs(prompt_text, in.con_out);
}

int console_byte(reader_ctx& in, bool editable) {
  // A console read during a run (accept) wants the terminal's own line
  // editing and echo, not the run's key-at-a-time mode; set before the
  // flush, so that what is typed after the question appears is echoed.
  if (in.eval.running) platform::keyboard_pause();
  fflush(in.con_out);
  if (settle(in) == kind::stream) return getc(console_stream(in));
  terminal_state& t = in.term;
  assert(t.next <= t.line.size());
  if (t.next == t.line.size() && !fill_line(in, editable)) return EOF;
  return static_cast<unsigned char>(t.line[t.next++]);
}

int console_peek(reader_ctx& in) {
  fflush(in.con_out);
  if (settle(in) == kind::stream) {
    int c = getc(console_stream(in));
    if (c != EOF) ungetc(c, console_stream(in));
    return c;
  }
  terminal_state& t = in.term;
  if (t.next == t.line.size() && !fill_line(in, true)) return EOF;
  return static_cast<unsigned char>(t.line[t.next]);
}

void console_ended(reader_ctx& in) {
  // The shell's prompt then starts on a line of its own.
  if (settle(in) == kind::terminal) fputc('\n', in.con_out);
}

void close_console(reader_ctx& in) {
  platform::close_line_reader(in.term.editor);
  in.term.editor = nullptr;
}

}  // namespace ops5
