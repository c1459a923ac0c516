// Lines typed at a terminal: libedit's line editor with a history file,
// and plain reads of the terminal; Ctrl-C as the end of a line being typed.
//
// Without libedit (OPS5_LINE_EDITING unset) only the plain reads exist and
// open_line_reader always fails.
#include "platform/line_reader.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

#if OPS5_LINE_EDITING
#include <histedit.h>
#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#endif

namespace ops5::platform {

namespace {

// Runs `read` (false when Ctrl-C cut it short) with the key kept and
// cutting reads short: whether the key was pressed during the read, or
// while the program was busy before it.  A key pressed after the line was
// complete is spent: the terminal has thrown away what was typed after it.
template <typename Read>
bool interrupted_read(Read read) {
  keep_interrupt();
  interrupt_cuts_reads(true);
  bool hit = take_interrupt() || !read();
  take_interrupt();
  interrupt_cuts_reads(false);
  return hit;
}

}  // namespace

line_status read_terminal_line(FILE* in, bool take_key, std::string& text) {
  // A canonical terminal hands over one line per read; a longer line comes
  // in pieces, each taken as a line of its own.
  char buf[4096];
  ssize_t n = -1;
  auto read_line = [&] {
    do n = read(fileno(in), buf, sizeof buf);
    while (n < 0 && errno == EINTR && !interrupt_pending());
    return n >= 0 || !interrupt_pending();
  };
  if (take_key) {
    if (interrupted_read(read_line)) return line_status::interrupted;
  } else {
    if (interrupt_pending()) return line_status::interrupted;
    interrupt_cuts_reads(true);
    bool got = read_line();
    interrupt_cuts_reads(false);
    if (!got) return line_status::interrupted;
  }
  if (n <= 0) return line_status::ended;
  text.assign(buf, static_cast<size_t>(n));
  return line_status::line;
}

int terminal_columns(FILE* out) {
  winsize w{};
  if (ioctl(fileno(out), TIOCGWINSZ, &w) != 0) return 0;
  return w.ws_col;
}

#if OPS5_LINE_EDITING

struct line_reader {
  int fd = -1;    // the terminal read
  int held = -1;  // a byte typed after Ctrl-C, for the next line
  EditLine* el = nullptr;
  History* history = nullptr;
  std::string history_file;
  std::string prompt;     // what prompt_text hands the editor
  FILE* quiet = nullptr;  // the editor's own complaints go here
};

namespace {

// Lines kept in the history and its file.
constexpr int history_lines = 500;

const char* prompt_text(EditLine* el) {
  void* r = nullptr;
  el_get(el, EL_CLIENTDATA, &r);
  return r ? static_cast<line_reader*>(r)->prompt.c_str() : "";
}

// Keys bound on top of the editor's Emacs map, for what terminals send
// whatever their description says: the arrows, Home, End and Delete in both
// their forms, Ctrl with the side arrows for words, and Ctrl-R searching
// the history backwards as shells do.  A user's ~/.editrc comes after.
constexpr const char* key_bindings[][2] = {
    {"\\e[A", "ed-prev-history"},      {"\\eOA", "ed-prev-history"},
    {"\\e[B", "ed-next-history"},      {"\\eOB", "ed-next-history"},
    {"\\e[C", "ed-next-char"},         {"\\eOC", "ed-next-char"},
    {"\\e[D", "ed-prev-char"},         {"\\eOD", "ed-prev-char"},
    {"\\e[H", "ed-move-to-beg"},       {"\\eOH", "ed-move-to-beg"},
    {"\\e[1~", "ed-move-to-beg"},      {"\\e[7~", "ed-move-to-beg"},
    {"\\e[F", "ed-move-to-end"},       {"\\eOF", "ed-move-to-end"},
    {"\\e[4~", "ed-move-to-end"},      {"\\e[8~", "ed-move-to-end"},
    {"\\e[3~", "ed-delete-next-char"}, {"\\e[1;5D", "ed-prev-word"},
    {"\\e[1;5C", "em-next-word"},      {"^R", "em-inc-search-prev"},
};

// The editor's reads of the keyboard: one character in the locale's
// encoding.  Ctrl-C ends the line at once even when keys typed after it
// are waiting: the terminal threw away what was typed before it, so a byte
// read with the key pressed belongs to the fresh line.  Bytes that form no
// character are dropped.
int read_character(EditLine* el, wchar_t* out) {
  void* data = nullptr;
  el_get(el, EL_CLIENTDATA, &data);
  line_reader* r = static_cast<line_reader*>(data);
  char bytes[MB_LEN_MAX];
  size_t n = 0;
  std::mbstate_t state{};
  for (;;) {
    if (interrupt_pending()) {
      errno = EINTR;
      return -1;
    }
    char b;
    if (r->held >= 0) {
      b = static_cast<char>(r->held);
      r->held = -1;
    } else {
      ssize_t got = read(r->fd, &b, 1);
      if (got == 0) return 0;
      if (got < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (interrupt_pending()) {
        r->held = static_cast<unsigned char>(b);
        continue;
      }
    }
    bytes[n++] = b;
    size_t k = std::mbrtowc(out, bytes, n, &state);
    if (k == static_cast<size_t>(-2) && n < sizeof bytes) continue;
    if (k == static_cast<size_t>(-1) || k == static_cast<size_t>(-2)) {
      n = 0;
      state = std::mbstate_t{};
      continue;
    }
    return 1;
  }
}

// The editor decodes what is typed by the locale's character set: the
// user's, or UTF-8 where the user's is plain ASCII, so that letters beyond
// ASCII are not dropped.  Nothing else in the program depends on it.
void set_character_locale() {
  if (!std::setlocale(LC_CTYPE, "")) std::setlocale(LC_CTYPE, "C");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

// A line worth recalling holds more than blanks.
bool worth_keeping(const std::string& line) {
  return line.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

void remember(line_reader* r, std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  if (!worth_keeping(line)) return;
  HistEvent ev;
  history(r->history, &ev, H_ENTER, line.c_str());
  // Written at once, so a session ended by a signal or a closed terminal
  // keeps its lines; a file that cannot be written is left alone.
  if (!r->history_file.empty())
    history(r->history, &ev, H_SAVE, r->history_file.c_str());
}

}  // namespace

bool line_editing_built_in() {
  return true;
}

line_reader* open_line_reader(FILE* in, FILE* out,
                              const std::string& history_file) {
  if (!guard_terminal()) return nullptr;
  set_character_locale();
  auto* r = new line_reader;
  r->history_file = history_file;
  r->fd = fileno(in);
  r->quiet = std::fopen("/dev/null", "w");
  r->el = el_init("ops5", in, out, r->quiet ? r->quiet : stderr);
  r->history = history_init();
  if (!r->el || !r->history) {
    close_line_reader(r);
    return nullptr;
  }
  HistEvent ev;
  history(r->history, &ev, H_SETSIZE, history_lines);
  history(r->history, &ev, H_SETUNIQUE, 1);
  if (!history_file.empty())
    history(r->history, &ev, H_LOAD, history_file.c_str());
  el_set(r->el, EL_CLIENTDATA, r);
  el_set(r->el, EL_EDITOR, "emacs");
  el_set(r->el, EL_SIGNAL, 0);
  el_set(r->el, EL_GETCFN, read_character);
  el_set(r->el, EL_PROMPT, prompt_text);
  el_set(r->el, EL_HIST, history, r->history);
  for (const auto& b : key_bindings)
    el_set(r->el, EL_BIND, b[0], b[1], static_cast<const char*>(nullptr));
  el_source(r->el, nullptr);
  return r;
}

void close_line_reader(line_reader* r) {
  if (!r) return;
  if (r->el) el_end(r->el);
  if (r->history) history_end(r->history);
  if (r->quiet) std::fclose(r->quiet);
  delete r;
}

line_status read_edited_line(line_reader* r, const char* prompt,
                             std::string& text) {
  r->prompt = prompt;
  el_resize(r->el);  // the window may have changed since the last line
  int n = 0;
  const char* s = nullptr;
  if (interrupted_read([&] {
        s = el_gets(r->el, &n);
        return s || !interrupt_pending();
      }))
    return line_status::interrupted;
  if (!s || n <= 0) return line_status::ended;
  text.assign(s);
  remember(r, text);
  return line_status::line;
}

#else

bool line_editing_built_in() {
  return false;
}

line_reader* open_line_reader(FILE*, FILE*, const std::string&) {
  return nullptr;
}

void close_line_reader(line_reader*) {}

line_status read_edited_line(line_reader*, const char*, std::string&) {
  return line_status::ended;
}

#endif

}  // namespace ops5::platform
