// The console at a real terminal: edited lines are read exactly as shown,
// the history is recalled and kept across sessions, Ctrl-C discards the
// line being typed and stops a run, Ctrl-D ends the session on a new line,
// and the terminal has its own mode back on every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/line_reader.h"
#include "pty_session.h"
#include "test_files.h"

namespace {

using ops5_test::on_terminal;
using ops5_test::pty_options;
using ops5_test::pty_session;

// A run that goes on until it is stopped: each firing makes the next
// element.
const char* endless_program =
    "(literalize e v)\n"
    "(literalize s go)\n"
    "(p grow (s ^go yes) (e ^v <x>) - (e ^v > <x>)\n"
    "  --> (make e ^v (compute <x> + 1)))\n"
    "(make s ^go yes)\n"
    "(make e ^v 1)\n"
    "(watch 1)\n";

// What the program reports for a form (NAME) it does not know: the name as
// the reader received it.
std::string unknown(const std::string& name) {
  return ">>> erro 24: comando inexistente: " + name + "\r\n";
}

std::string file_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Waits for the prompt and, where lines are edited, for the editor to
// have the terminal.
bool at_prompt(pty_session& s, bool editing = true) {
  return s.wait_for("ops5: ") && (!editing || s.wait_for_editor());
}

// At the prompt, types `keys`, which make a line holding the unknown form
// (NAME), and waits for its report.
bool read_as(pty_session& s, const std::string& keys, const std::string& name,
             bool editing = true) {
  if (!at_prompt(s, editing)) return false;
  s.type(keys);
  return s.wait_for(unknown(name));
}

// Ctrl-D at the prompt: the session's wait status.
int end_input(pty_session& s, bool editing = true) {
  if (!at_prompt(s, editing)) return -1;
  s.type("\x04");
  return s.finish();
}

// A folder to serve as a home.
using temp_home = ops5_test::temp_dir;

bool ends_on_new_line(const pty_session& s) {
  const std::string& all = s.seen();
  size_t last = all.rfind("ops5: ");
  return last != std::string::npos && all.find('\n', last) != std::string::npos;
}

#define REQUIRE_LINE_EDITING()                  \
  if (!ops5::platform::line_editing_built_in()) \
  GTEST_SKIP() << "built without line editing"

// Each line is edited with the keys shown, and the reader gets the line as
// it stands at Enter; the up arrow and Ctrl-R recall earlier lines.
TEST(Terminal, EditedLinesAreReadAsShown) {
  REQUIRE_LINE_EDITING();
  struct {
    const char* keys;
    const char* read;
  } steps[] = {
      {"(fo)\x1b[Dx\r", "fox"},                      // left arrow, insert
      {"\x1b[A\x1b[H\x1b[Cz\x1b[F\r", "zfox"},       // up, Home, right, End
      {"(abcd)\x01\x06\x04\r", "bcd"},               // Ctrl-A, Ctrl-F, Ctrl-D
      {"(xyz)\x02\x02\x7f\r", "xz"},                 // Ctrl-B, Backspace
      {"\x1b[A\x1b[A\x1b[A\x1b[A\x1b[B\r", "zfox"},  // up four, down one
      {"\x12(fo\r", "fox"},                          // Ctrl-R searches back
      {"(a\x1b[Db\x05"
       "c)\r",
       "bac"},  // left, Ctrl-E
  };
  pty_session s("", "", on_terminal("xterm"));
  ASSERT_TRUE(s.started());
  for (const auto& step : steps)
    ASSERT_TRUE(read_as(s, step.keys, step.read)) << step.read << s.seen();
  EXPECT_EQ(end_input(s), 0);
  EXPECT_TRUE(ends_on_new_line(s)) << s.seen();
  EXPECT_TRUE(s.line_mode());
}

// With and without line editing: Ctrl-C at the prompt drops what was typed
// of the line, on the first line of a form or a later one, and the session
// goes on; Ctrl-C during a run stops it; Ctrl-D ends the session on a new
// line with status 0 and the terminal in its own mode.
TEST(Terminal, InterruptAtPromptAndInRun) {
  for (const char* term : {"dumb", "xterm"}) {
    SCOPED_TRACE(term);
    bool editing =
        ops5::platform::line_editing_built_in() && std::string(term) == "xterm";
    pty_session s(endless_program, "", on_terminal(term));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(at_prompt(s, editing)) << s.seen();
    s.type("(foo");
    ASSERT_TRUE(s.wait_for("(foo")) << s.seen();
    s.type("\x03");
    ASSERT_TRUE(read_as(s, "(bar)\r", "bar", editing)) << s.seen();
    ASSERT_TRUE(at_prompt(s, editing)) << s.seen();
    // A later line of a form: only that line goes.  (Without the editor
    // nothing shows when the program has taken the form's first line, and
    // the terminal drops the lines not yet taken at Ctrl-C.)
    if (editing) {
      s.type("(\r");
      s.type("qq");
      ASSERT_TRUE(s.wait_for("qq")) << s.seen();
      s.type("\x03");
      ASSERT_TRUE(s.wait_for("\r\n")) << s.seen();
      s.type("baz)\r");
      ASSERT_TRUE(s.wait_for(unknown("baz"))) << s.seen();
      ASSERT_TRUE(at_prompt(s, editing)) << s.seen();
    }
    EXPECT_EQ(s.seen().find("inexistente: foo"), std::string::npos);
    EXPECT_EQ(s.seen().find("inexistente: qq"), std::string::npos);
    s.type("(run)\r");
    ASSERT_TRUE(s.wait_for("    3: grow")) << s.seen();
    s.type("\x03");
    ASSERT_TRUE(at_prompt(s, editing)) << s.seen().substr(0, 2000);
    s.type("(wm 1)\r");
    ASSERT_TRUE(s.wait_for("1: (s ^go yes)")) << s.seen().substr(0, 2000);
    int status = end_input(s, editing);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(ends_on_new_line(s)) << s.rest();
    EXPECT_TRUE(s.line_mode());
  }
}

// With and without line editing, each further line of a form still open
// gets the continuation prompt: also after Ctrl-C on such a line, and
// while a failed form is passed over; a form closed or an empty line at
// the prompt gets none.  Under --batch there is no prompt of any kind.
TEST(Terminal, ContinuationPromptWhileAFormIsOpen) {
  const std::string more = "..... ";
  for (const char* term : {"dumb", "xterm"}) {
    SCOPED_TRACE(term);
    bool editing =
        ops5::platform::line_editing_built_in() && std::string(term) == "xterm";
    pty_session s("(literalize a x)\n", "", on_terminal(term));
    ASSERT_TRUE(s.started());
    auto continued = [&] {
      return s.wait_for(more) && (!editing || s.wait_for_editor());
    };
    ASSERT_TRUE(at_prompt(s, editing)) << s.seen();
    s.type("(p r (a ^x 1)\r");
    ASSERT_TRUE(continued()) << s.seen();
    s.type("-->\r");
    ASSERT_TRUE(continued()) << s.seen();
    s.type("(ha");
    ASSERT_TRUE(s.wait_for("(ha")) << s.seen();
    s.type("\x03");
    ASSERT_TRUE(continued()) << s.seen();
    s.type("(write done (crlf)))\r");
    ASSERT_TRUE(at_prompt(s, editing)) << s.seen();
    s.type("\r(foo (\r");
    ASSERT_TRUE(s.wait_for(unknown("foo"))) << s.seen();
    ASSERT_TRUE(continued()) << s.seen();
    s.type("bar))\r");
    ASSERT_TRUE(at_prompt(s, editing)) << s.seen();
    s.type("(make a ^x 1)\r");
    ASSERT_TRUE(at_prompt(s, editing)) << s.seen();
    s.type("(run)\r");
    ASSERT_TRUE(s.wait_for("done")) << s.seen();
    std::string after_run = s.rest();
    EXPECT_EQ(end_input(s, editing), 0);
    // Three continuation lines of the production, one of the failed form.
    size_t count = 0;
    for (size_t at = s.seen().find(more); at != std::string::npos;
         at = s.seen().find(more, at + 1))
      ++count;
    EXPECT_EQ(count, 4u) << s.seen();
    EXPECT_EQ(after_run.find(more), std::string::npos) << after_run;
  }
  pty_options o;
  o.args = {"--batch", "prog.ops"};
  pty_session s("(literalize a x)\n", "", o);
  ASSERT_TRUE(s.started());
  s.type("(p r (a ^x 1)\r-->\r(write done (crlf)))\r(make a ^x 1)\r(run)\r");
  ASSERT_TRUE(s.wait_for("done \r\n")) << s.seen();
  // The run looks at the keyboard after its firing and takes what was
  // typed by then, so an end of input typed too early is taken by the run:
  // type it again until the program ends.
  int status = -1;
  for (int tries = 0; tries < 100 && status == -1; ++tries) {
    s.type("\x04");
    status = s.finish(30);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(s.seen().find("ops5: "), std::string::npos) << s.seen();
  EXPECT_EQ(s.seen().find(more), std::string::npos) << s.seen();
}

// Lines typed in one session are recalled in the next; the history file
// keeps the last 500 lines.
TEST(Terminal, HistoryKeptAcrossSessions) {
  REQUIRE_LINE_EDITING();
  temp_home home;
  std::string file = home.path + "/.ops5_history";
  {
    std::ofstream f(file);
    f << "_HiStOrY_V2_\n";
    for (int i = 1; i <= 600; ++i) f << "(old" << i << ")\n";
  }
  pty_options o = on_terminal("xterm");
  o.home = home.path;
  {
    pty_session s("", "", o);
    ASSERT_TRUE(read_as(s, "\x1b[A\r", "old600")) << s.seen();
    ASSERT_TRUE(read_as(s, "(zork)\r", "zork")) << s.seen();
    EXPECT_EQ(end_input(s), 0);
  }
  std::string kept = file_text(file);
  EXPECT_NE(kept.find("(zork)\n"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("(old101)\n"), std::string::npos);
  EXPECT_NE(kept.find("(old102)\n"), std::string::npos);
  {
    pty_session s("", "", o);
    ASSERT_TRUE(read_as(s, "\x1b[A\r", "zork")) << s.seen();
    ASSERT_TRUE(at_prompt(s));
    s.type("(exit)\r");
    EXPECT_EQ(s.finish(), 0);
  }
}

// A history file that cannot be read or written leaves the session as it
// is, the history of the session itself included.
TEST(Terminal, HistoryFileTroubleIsNotFatal) {
  REQUIRE_LINE_EDITING();
  temp_home t;
  const std::string& home = t.path;
  mkdir((home + "/dir").c_str(), 0700);
  mkdir((home + "/dir/.ops5_history").c_str(), 0700);
  mkdir((home + "/junk").c_str(), 0700);
  std::ofstream(home + "/junk/.ops5_history") << "not a history\n\x01\xff\n";
  for (std::string h : {home + "/none/at/all", home + "/dir", home + "/junk"}) {
    SCOPED_TRACE(h);
    pty_options o = on_terminal("xterm");
    o.home = h;
    pty_session s("", "", o);
    ASSERT_TRUE(read_as(s, "(zork)\r", "zork")) << s.seen();
    ASSERT_TRUE(read_as(s, "\x1b[A\r", "zork")) << s.seen();
    EXPECT_EQ(end_input(s), 0);
    EXPECT_EQ(s.seen().find("istor"), std::string::npos) << s.seen();
  }
}

// The terminal gets its own mode back when the program ends while the line
// editor has it: by a signal at the prompt, or by a fatal error.
TEST(Terminal, ModeBackOnEveryWayOut) {
  REQUIRE_LINE_EDITING();
  for (int sig : {SIGTERM, SIGHUP}) {
    pty_session s("", "", on_terminal("xterm"));
    ASSERT_TRUE(at_prompt(s));
    s.type("(make");
    ASSERT_TRUE(s.wait_for("(make"));
    EXPECT_FALSE(s.line_mode());  // the editor's
    s.send_signal(sig);
    int status = s.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(s.line_mode()) << sig;
  }
  // The one fatal limit left is memory: a run that makes elements for ever
  // meets it under a bounded address space (which a sanitized build, with
  // its shadow memory, cannot start in).
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the fatal end needs a bounded address space";
#endif
  pty_options o = on_terminal("xterm");
  o.args = {};
  o.address_space = rlim_t{512} << 20;
  pty_session s("", "", o);
  ASSERT_TRUE(at_prompt(s));
  s.type("(p grow (n ^1 <n>) --> (make n (compute <n> + 1)))\r");
  ASSERT_TRUE(at_prompt(s));
  s.type("(make n 1)\r");
  ASSERT_TRUE(at_prompt(s));
  s.type("(run)\r");
  ASSERT_TRUE(s.wait_for("esgotou area", 60)) << s.seen();
  int status = s.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(s.line_mode());
}

}  // namespace
