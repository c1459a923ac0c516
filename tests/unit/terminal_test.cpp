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
#include <random>
#include <sstream>
#include <string>

#include "core/poison.h"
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

// Letters beyond ASCII reach the reader whole, in UTF-8, through the
// editor as through the terminal's own lines; the editor moves over each
// as one character.
TEST(Terminal, TextBeyondAsciiIsReadWhole) {
  for (const char* term : {"xterm", "dumb"}) {
    SCOPED_TRACE(term);
    bool editing =
        ops5::platform::line_editing_built_in() && std::string(term) == "xterm";
    pty_session s("", "", on_terminal(term));
    ASSERT_TRUE(s.started());
    for (const char* name : {"a\xc3\xa7\xc3\xa3o",
                             "\xe2\x82\xac"
                             "5",
                             "\xf0\x9f\x98\x80x"})
      ASSERT_TRUE(read_as(s, std::string("(") + name + ")\r", name, editing))
          << name << s.seen();
    if (editing) {  // two to the left, over ')' and one letter
      ASSERT_TRUE(
          read_as(s, "(\xc3\xa7)\x1b[D\x1b[D\xc3\xa9\r", "\xc3\xa9\xc3\xa7"))
          << s.seen();
    }
    EXPECT_EQ(end_input(s, editing), 0);
  }
}

// No key sequence reaches the editor's own command line (Esc x, where a
// quote crashed it) or its other commands on letters: Latin letters typed
// in UTF-8 are inserted, never taken as Meta keys.  After a few hundred kB
// of random keys the session still answers: all keys but those that end
// or stop it (Ctrl-D, Ctrl-Z, Ctrl-\\) or its output (Ctrl-S, Ctrl-Q).
TEST(Terminal, NoKeysCrashTheEditor) {
  REQUIRE_LINE_EDITING();
  pty_session s("", "", on_terminal("xterm"));
  ASSERT_TRUE(s.started());
  // The quote is a line of its own (errors 37 and 6), then the form.
  ASSERT_TRUE(read_as(s, "\x1bx\"\r\r(one)\r", "one")) << s.seen();
  ASSERT_TRUE(read_as(s, "\x1bX\"\r\r(two)\r", "two")) << s.seen();
  // o-slash and O-slash were the Meta-x of eight-bit keyboards; a-circumflex
  // moved back a word, o-tilde upper-cased one.
  ASSERT_TRUE(read_as(s, "(\xc3\xb8\xc3\x98\xc3\xa2\xc3\xb5x)\r",
                      "\xc3\xb8\xc3\x98\xc3\xa2\xc3\xb5x"))
      << s.seen();
  // The six-byte form of old decodes beyond Unicode, which the editor's
  // tables cannot hold: it is no character, dropped.
  ASSERT_TRUE(read_as(s, "(\xfc\xb2\xa3\xbf\x95\xb6y)\r", "y")) << s.seen();
  // Then with Ctrl-C among them, which also cuts short what the editor is
  // drawing: no write of the console's is taken as failed for it.
  std::mt19937 rng(18);
  for (const char* left_out :
       {"\x03\x04\x11\x13\x1a\x1c", "\x04\x11\x13\x1a\x1c"}) {
    std::string keys;
    while (keys.size() < 200000) {
      char c = static_cast<char>(rng() & 0xff);
      if (std::string(left_out).find(c) == std::string::npos) keys += c;
    }
    ASSERT_TRUE(at_prompt(s));
    ASSERT_TRUE(s.type_much(keys)) << s.rest();
  }
  // Whatever state the keys left: Ctrl-G leaves a search, Ctrl-C drops the
  // line, and a line of closing parentheses ends a form left open.
  s.type("\x07\x03");
  s.type(std::string(300, ')') + "\r");
  ASSERT_TRUE(read_as(s, "(alive)\r", "alive")) << s.rest().substr(0, 2000);
  EXPECT_EQ(end_input(s), 0) << s.rest();
  EXPECT_EQ(s.seen().find("erro escrita"), std::string::npos);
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
// is, the history of the session itself included.  Only a regular file of
// a bounded size is read: an endless one (/dev/zero) or a FIFO would hold
// the first prompt for ever; a larger one is neither read nor replaced.
TEST(Terminal, HistoryFileTroubleIsNotFatal) {
  REQUIRE_LINE_EDITING();
  temp_home t;
  const std::string& home = t.path;
  mkdir((home + "/dir").c_str(), 0700);
  mkdir((home + "/dir/.ops5_history").c_str(), 0700);
  mkdir((home + "/junk").c_str(), 0700);
  std::ofstream(home + "/junk/.ops5_history") << "not a history\n\x01\xff\n";
  mkdir((home + "/zero").c_str(), 0700);
  ASSERT_EQ(symlink("/dev/zero", (home + "/zero/.ops5_history").c_str()), 0);
  mkdir((home + "/fifo").c_str(), 0700);
  ASSERT_EQ(mkfifo((home + "/fifo/.ops5_history").c_str(), 0600), 0);
  mkdir((home + "/huge").c_str(), 0700);
  const std::string huge = home + "/huge/.ops5_history";
  {
    std::ofstream f(huge);
    f << "_HiStOrY_V2_\n";
    for (int i = 0; i < 100000; ++i)
      f << "(line" << i << "-of-a-huge-history)\n";
  }
  const std::string huge_before = file_text(huge);
  for (std::string h : {home + "/none/at/all", home + "/dir", home + "/junk",
                        home + "/zero", home + "/fifo", home + "/huge"}) {
    SCOPED_TRACE(h);
    pty_options o = on_terminal("xterm");
    o.home = h;
    pty_session s("", "", o);
    ASSERT_TRUE(read_as(s, "(zork)\r", "zork")) << s.seen();
    ASSERT_TRUE(read_as(s, "\x1b[A\r", "zork")) << s.seen();
    EXPECT_EQ(end_input(s), 0);
    EXPECT_EQ(s.seen().find("istor"), std::string::npos) << s.seen();
  }
  EXPECT_TRUE(file_text(huge) == huge_before);
  struct stat st;
  ASSERT_EQ(lstat((home + "/fifo/.ops5_history").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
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
#if defined(OPS5_HAS_ASAN)  // GCC's and clang's ways of saying so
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
