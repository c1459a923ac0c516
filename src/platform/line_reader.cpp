// Lines typed at a terminal: libedit's line editor with a history file,
// and plain reads of the terminal; Ctrl-C as the end of a line being typed.
//
// Without libedit (OPS5_LINE_EDITING unset) only the plain reads exist and
// open_line_reader always fails.
#include "platform/line_reader.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"

#if OPS5_LINE_EDITING
#include <histedit.h>
#include <langinfo.h>

#include <locale.h>

#include <climits>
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
    while (n < 0 && errno == EINTR && !interrupt_pending() &&
           !termination_pending());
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
  bool history_usable = false;  // the file was read (or is to be made)
  std::string prompt;     // what prompt_text hands the editor
  FILE* quiet = nullptr;  // the editor's own complaints go here
  // What the editor draws goes to the terminal through a stream of its
  // own: Ctrl-C cuts the editor's writes short too (EINTR), which must not
  // mark the console's output as failed.
  FILE* drawn = nullptr;
  // The character set the editor decodes and encodes by, for its thread
  // while it works (the interpreter's own calls are in the C locale).
  locale_t ctype = static_cast<locale_t>(0);
};

namespace {

// Lines kept in the history and its file; a longer line is used but not
// kept.  The file holds them encoded (a byte takes up to four), so one
// larger than that bound is none of ours.
constexpr int history_lines = 500;
constexpr size_t history_line_max = 1024;
constexpr off_t history_file_max =
    static_cast<off_t>(history_lines) * (4 * history_line_max + 1) + 64;

// Whether the history file may be read and written: a regular file within
// the bound (absent: a new one may be made).  Anything else, a link to
// /dev/zero or a FIFO, is left alone: reading it would never end.
bool history_file_usable(const std::string& path, bool absent_ok) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return absent_ok && errno == ENOENT;
  return S_ISREG(st.st_mode) && st.st_size <= history_file_max;
}

const char* prompt_text(EditLine* el) {
  void* r = nullptr;
  el_get(el, EL_CLIENTDATA, &r);
  return r ? static_cast<line_reader*>(r)->prompt.c_str() : "";
}

// Keys bound on top of the editor's Emacs map, for what terminals send
// whatever their description says: the arrows, Home, End and Delete in both
// their forms, Ctrl with the side arrows for words, and Ctrl-R searching
// the history backwards as shells do.  Esc x and Esc X, the editor's own
// command line (whose parser a lone quote crashes), do nothing.  A user's
// ~/.editrc comes after.
constexpr const char* key_bindings[][2] = {
    {"\\ex", "ed-ignore"},             {"\\eX", "ed-ignore"},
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
// character (of Unicode) are dropped.
int read_character(EditLine* el, wchar_t* out) {
  void* data = nullptr;
  el_get(el, EL_CLIENTDATA, &data);
  line_reader* r = static_cast<line_reader*>(data);
  size_t n = 0;  // bytes of the character so far
  std::mbstate_t state{};
  for (;;) {
    if (interrupt_pending() || termination_pending()) {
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
        if (errno == EINTR && !termination_pending()) continue;
        return -1;
      }
      if (interrupt_pending()) {
        r->held = static_cast<unsigned char>(b);
        continue;
      }
    }
    // The state holds the bytes of the character taken so far: each byte
    // goes to the decoder once.
    ++n;
    size_t k = std::mbrtowc(out, &b, 1, &state);
    if (k == static_cast<size_t>(-2) && n < MB_LEN_MAX) continue;
    // The decoder also takes the five- and six-byte forms of old, values
    // beyond Unicode that the editor's tables cannot hold (it crashed on
    // them), and surrogates: none is a character.
    const auto w = static_cast<uint32_t>(*out);
    if (k == static_cast<size_t>(-1) || k == static_cast<size_t>(-2) ||
        w > 0x10ffff || (w >= 0xd800 && w <= 0xdfff)) {
      n = 0;
      state = std::mbstate_t{};
      continue;
    }
    return 1;
  }
}

// The editor decodes what is typed by the locale's character set: the
// user's, or UTF-8 where the user's is plain ASCII, so that letters beyond
// ASCII are not dropped.  Only the editor's thread takes it, while the
// editor works: nothing else in the process depends on it.
locale_t character_locale() {
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user && std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0)
    return user;
  if (user) freelocale(user);
  return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
}

// The editor's character set on this thread for as long as it lives.
struct in_character_locale {
  locale_t saved;
  explicit in_character_locale(const line_reader* r)
      : saved(r->ctype ? uselocale(r->ctype) : static_cast<locale_t>(0)) {}
  ~in_character_locale() {
    if (saved) uselocale(saved);
  }
  in_character_locale(const in_character_locale&) = delete;
  in_character_locale& operator=(const in_character_locale&) = delete;
};

// A line worth recalling holds more than blanks.
bool worth_keeping(const std::string& line) {
  return line.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

void remember(line_reader* r, std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  if (!worth_keeping(line) || line.size() > history_line_max) return;
  HistEvent ev;
  history(r->history, &ev, H_ENTER, line.c_str());
  // Written at once, so a session ended by a signal or a closed terminal
  // keeps its lines; a file that cannot be written is left alone, and so
  // is one that could not be read at the start.
  if (r->history_usable && history_file_usable(r->history_file, true))
    history(r->history, &ev, H_SAVE, r->history_file.c_str());
}

}  // namespace

bool line_editing_built_in() {
  return true;
}

namespace {

// The editor and its history, set up in the editor's character set; false
// when either cannot be made.
bool start_editor(line_reader* r, FILE* in, FILE* out) {
  in_character_locale by_characters(r);
  r->el = el_init("ops5", in, r->drawn ? r->drawn : out,
                  r->quiet ? r->quiet : stderr);
  r->history = history_init();
  if (!r->el || !r->history) return false;
  const std::string& history_file = r->history_file;
  HistEvent ev;
  history(r->history, &ev, H_SETSIZE, history_lines);
  history(r->history, &ev, H_SETUNIQUE, 1);
  r->history_usable =
      !history_file.empty() && history_file_usable(history_file, true);
  if (r->history_usable && access(history_file.c_str(), F_OK) == 0)
    history(r->history, &ev, H_LOAD, history_file.c_str());
  el_set(r->el, EL_CLIENTDATA, r);
  el_set(r->el, EL_EDITOR, "emacs");
  el_set(r->el, EL_SIGNAL, 0);
  el_set(r->el, EL_GETCFN, read_character);
  el_set(r->el, EL_PROMPT, prompt_text);
  el_set(r->el, EL_HIST, history, r->history);
  for (const auto& b : key_bindings)
    el_set(r->el, EL_BIND, b[0], b[1], static_cast<const char*>(nullptr));
  // The map gives the characters 128 to 255 the commands of Meta keys of
  // eight-bit keyboards (o-slash the command line, a-circumflex a word
  // back); decoded from UTF-8 they are letters, inserted as typed.
  for (unsigned c = 0x80; c <= 0xff; ++c) {
    const char key[] = {static_cast<char>(0xc0 | (c >> 6)),
                        static_cast<char>(0x80 | (c & 0x3f)), 0};
    el_set(r->el, EL_BIND, key, "ed-insert", static_cast<const char*>(nullptr));
  }
  el_source(r->el, nullptr);
  return true;
}

}  // namespace

line_reader* open_line_reader(FILE* in, FILE* out,
                              const std::string& history_file) {
  if (!guard_terminal()) return nullptr;
  auto* r = new line_reader;
  r->ctype = character_locale();
  r->history_file = history_file;
  r->fd = fileno(in);
  r->quiet = std::fopen("/dev/null", "w");
  fflush(out);
  if (int fd = dup(fileno(out)); fd >= 0) {
    r->drawn = fdopen(fd, "w");
    if (!r->drawn) close(fd);
  }
  if (!start_editor(r, in, out)) {
    close_line_reader(r);
    return nullptr;
  }
  return r;
}

void close_line_reader(line_reader* r) {
  if (!r) return;
  {
    in_character_locale by_characters(r);
    if (r->el) el_end(r->el);
    if (r->history) history_end(r->history);
  }
  if (r->quiet) std::fclose(r->quiet);
  if (r->drawn) std::fclose(r->drawn);
  if (r->ctype) freelocale(r->ctype);
  delete r;
}

line_status read_edited_line(line_reader* r, const char* prompt,
                             std::string& text) {
  r->prompt = prompt;
  in_character_locale by_characters(r);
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
