// The keyboard check of a run at a real terminal: the interpreter runs on
// a pseudo-terminal, keys typed before or during a run stop it after the
// current firing, printable keys do not, and the terminal has its own mode
// back after the run and when a signal ends the program in the middle.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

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

class pty_session {
 public:
  // Starts ops5 on a new pseudo-terminal with `program` as its source
  // file; `typed` is typed at the terminal before the program starts.
  pty_session(const std::string& program, const std::string& typed) {
    char dir_template[] = "/tmp/ops5_pty_XXXXXX";
    dir_ = mkdtemp(dir_template);
    std::string path = dir_ + "/prog.ops";
    FILE* f = fopen(path.c_str(), "w");
    fputs(program.c_str(), f);
    fclose(f);
    int terminal = -1;
    if (openpty(&fd_, &terminal, nullptr, nullptr, nullptr) != 0) return;
    // Typed before the program starts, whatever the scheduler does: the
    // keys wait in the terminal's input.
    if (!typed.empty()) type(typed);
    pid_ = fork();
    if (pid_ == 0) {
      close(fd_);
      if (login_tty(terminal) != 0) _exit(125);
      if (chdir(dir_.c_str()) != 0) _exit(126);
      execl(OPS5_EXECUTABLE, "ops5", "prog.ops", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(terminal);
  }
  ~pty_session() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
    std::string rm = "rm -rf " + dir_;
    if (std::system(rm.c_str()) != 0) {
    }
  }
  pty_session(const pty_session&) = delete;
  pty_session& operator=(const pty_session&) = delete;

  bool started() const { return pid_ > 0 && fd_ >= 0; }
  void type(const std::string& s) {
    ASSERT_EQ(write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // Reads the terminal until `text` has appeared after what earlier waits
  // took; false when it has not within the time limit.
  bool wait_for(const std::string& text, int seconds = 30) {
    auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      size_t at = seen_.find(text, taken_);
      if (at != std::string::npos) {
        taken_ = at + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;  // the program has gone
      seen_.append(buf, static_cast<size_t>(n));
    }
  }
  // Whether the terminal is in its own line mode with echo.
  bool line_mode() const {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }
  // Waits for the program's end; its exit status, or -1.
  int finish() {
    int status = 0;
    for (int i = 0; i < 300; ++i) {
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return status;
      }
      wait_for("\x01", 0);  // drain, so the program never blocks writing
      usleep(10000);
    }
    return -1;
  }
  const std::string& seen() const { return seen_; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string seen_;
  size_t taken_ = 0;
};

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
// line mode with echo, and the run's keyboard check goes on after it.
TEST(Keyboard, AcceptInRunReadsALine) {
  pty_session s(
      "(p ask (go) --> (write |name?|) (write got (accept) (crlf)) (remove "
      "1))\n"
      "(make go)\n(make go)\n(run)\n(cs)\n",
      "");
  ASSERT_TRUE(s.started());
  for (const char* name : {"bob", "ann"}) {
    ASSERT_TRUE(s.wait_for("name? got ")) << s.seen();
    EXPECT_TRUE(s.line_mode());
    s.type(std::string(name) + "\n");
    // The terminal's echo of the line, then the value written.
    std::string echoed = std::string(name) + "\r\n" + name + " ";
    ASSERT_TRUE(s.wait_for(echoed)) << s.seen();
  }
  EXPECT_TRUE(s.wait_for("ops5: ")) << s.seen();
  EXPECT_TRUE(s.line_mode());
  s.type("(exit)\n");
  EXPECT_EQ(s.finish(), 0);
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
