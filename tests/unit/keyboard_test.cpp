// The keyboard check of a run at a real terminal: the interpreter runs on
// a pseudo-terminal, keys typed before or during a run stop it after the
// current firing, printable keys do not, and the terminal has its own mode
// back after the run and when a signal ends the program in the middle.
#include <gtest/gtest.h>

#include <string>

#include "pty_session.h"

namespace {

using ops5_test::pty_session;

// Each firing makes the next element and walks all the elements made so far
// (an inequality negation has no index), so a run of thousands of firings
// lasts long enough to be interrupted by hand.
const char* growing_program =
    "(literalize e v)\n"
    "(literalize s go)\n"
    "(p grow (s ^go yes) (e ^v <x>) - (e ^v > <x>)\n"
    "  --> (make e ^v (compute <x> + 1)))\n"
    "(make s ^go yes)\n"
    "(make e ^v 1)\n";

// Keys typed before the run are waiting at its first look: Enter stops the
// run after one firing; printable keys are read and ignored.
TEST(Keyboard, KeyStopsRunAfterCurrentFiring) {
  struct {
    const char* typed;
    const char* next_instantiation;  // after the run: firings + 2
  } cases[] = {
      {"\n", "grow, (1 3)"},
      {"abc", "grow, (1 22)"},
  };
  for (const auto& c : cases) {
    pty_session s(std::string(growing_program) + "(run 20)\n(cs)\n", c.typed);
    ASSERT_TRUE(s.started());
    EXPECT_TRUE(s.wait_for(c.next_instantiation)) << c.typed << s.seen();
    EXPECT_TRUE(s.wait_for("ops5: ")) << s.seen();
    EXPECT_TRUE(s.line_mode());
    s.type("(exit)\n");
    EXPECT_EQ(s.finish(), 0);
  }
}

// Ctrl-C during a long run stops it and the session goes on at the prompt.
TEST(Keyboard, InterruptStopsLongRun) {
  pty_session s(std::string(growing_program) +
                    "(watch 1)\n(run 20000)\n(watch 0)\n(wm 1)\n",
                "");
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for("    1: grow")) << s.seen();
  EXPECT_FALSE(s.line_mode());  // the run's mode, set once for the run
  s.type("\x03");
  ASSERT_TRUE(s.wait_for("1: (s ^go yes)")) << s.seen().substr(0, 400);
  EXPECT_EQ(s.seen().find("20000: grow"), std::string::npos);
  EXPECT_TRUE(s.wait_for("ops5: "));
  EXPECT_TRUE(s.line_mode());
  s.type("(exit)\n");
  EXPECT_EQ(s.finish(), 0);
}

// A console read by an action in the middle of a run gets the terminal's
// line mode with echo, also where the prompt edits lines, and the run's
// keyboard check goes on after it.
TEST(Keyboard, AcceptInRunReadsALine) {
  for (const char* term : {"dumb", "xterm"}) {
    pty_session s(
        "(p ask (go) --> (write |name?|) (write got (accept) (crlf)) (remove "
        "1))\n"
        "(make go)\n(make go)\n(run)\n(cs)\n",
        "", ops5_test::on_terminal(term));
    ASSERT_TRUE(s.started());
    for (const char* name : {"bob", "ann"}) {
      ASSERT_TRUE(s.wait_for("name? got ")) << s.seen();
      EXPECT_TRUE(s.line_mode()) << term;
      s.type(std::string(name) + "\n");
      // The terminal's echo of the line, then the value written.
      std::string echoed = std::string(name) + "\r\n" + name + " ";
      ASSERT_TRUE(s.wait_for(echoed)) << s.seen();
    }
    EXPECT_TRUE(s.wait_for("ops5: ")) << s.seen();
    // An editor at the prompt has the terminal in its own mode.
    if (std::string(term) == "dumb") {
      EXPECT_TRUE(s.line_mode());
    }
    s.type("(exit)\n");
    EXPECT_EQ(s.finish(), 0);
    EXPECT_TRUE(s.line_mode()) << term;
  }
}

// While accept waits for the console during a run, Ctrl-D answers it as
// the end of the input does and the run and the session go on; Ctrl-C
// answers it (and the reads after it in the same firing) the same way and
// stops the run after the firing.
TEST(Keyboard, InterruptAndEndOfInputAtAccept) {
  for (const char* term : {"dumb", "xterm"}) {
    SCOPED_TRACE(term);
    pty_session s(
        "(literalize q n)\n"
        "(p ask (q ^n <n>) --> (write |name?|) (bind <a> (accept))"
        " (bind <b> (acceptline later)) (write got <a> <b> (crlf))"
        " (modify 1 ^n (compute <n> + 1)))\n"
        "(make q ^n 1)\n(run)\n",
        "", ops5_test::on_terminal(term));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for("name?")) << s.seen();
    s.type("bob\n");
    ASSERT_TRUE(s.wait_for("bob\r\n")) << s.seen();  // the echo
    s.type("\x04");
    ASSERT_TRUE(s.wait_for("got bob later \r\n")) << s.seen();
    ASSERT_TRUE(s.wait_for("name?")) << s.seen();
    s.type("\x03");
    ASSERT_TRUE(s.wait_for("got  later \r\n")) << s.seen();
    ASSERT_TRUE(s.wait_for("ops5: ")) << s.seen();
    EXPECT_EQ(s.rest().find("name?"), std::string::npos) << s.seen();
    s.type("(wm)\n");
    ASSERT_TRUE(s.wait_for("3: (q ^n 3)")) << s.seen();  // two firings
    s.type("(exit)\n");
    EXPECT_EQ(s.finish(), 0);
    EXPECT_TRUE(s.line_mode());
  }
}

// A signal that ends the program in the middle of a run leaves the terminal
// in its own mode.
TEST(Keyboard, TerminalModeBackWhenKilledInRun) {
  pty_session s(std::string(growing_program) + "(watch 1)\n(run 20000)\n", "");
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for("    1: grow")) << s.seen();
  EXPECT_FALSE(s.line_mode());
  // The pty's own signal reaches the whole foreground group, as a hangup
  // or kill from elsewhere would.
  ASSERT_TRUE(s.wait_for("    5: grow"));
  s.type("\x1c");  // Ctrl-\: SIGQUIT
  int status = s.finish();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGQUIT);
  EXPECT_TRUE(s.line_mode());
}

}  // namespace
