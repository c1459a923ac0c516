// Test helper: the interpreter itself started on a new pseudo-terminal.
//
//   pty_session s(program, typed, on_terminal("xterm"));  // prog.ops
//   s.wait_for("ops5: ");                   // holds `program`
//   s.type("(wm)\r");
//   s.finish();   // its wait status
//
// The program runs in a fresh folder holding prog.ops, with that folder as
// its HOME unless another is given, TERM as given (a dumb terminal by
// default: no line editing) and neither VISUAL nor EDITOR set.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ops5_test {

struct pty_options {
  std::vector<std::string> args = {"prog.ops"};  // after the program name
  std::string term = "dumb";
  std::string home;  // empty: the session's folder
  rlim_t address_space = 0;  // the program's bytes of address space; 0: any
};

// Options with TERM set to `term`.
inline pty_options on_terminal(std::string term) {
  pty_options o;
  o.term = std::move(term);
  return o;
}

class pty_session {
 public:
  // Starts ops5 with `program` in prog.ops; `typed` is typed at the
  // terminal before the program starts.
  pty_session(const std::string& program, const std::string& typed,
              const pty_options& o = {}) {
    char dir_template[] = "/tmp/ops5_pty_XXXXXX";
    dir_ = mkdtemp(dir_template);
    std::string path = dir_ + "/prog.ops";
    FILE* f = fopen(path.c_str(), "w");
    fputs(program.c_str(), f);
    fclose(f);
    std::vector<char*> argv;
    std::string name = "ops5";
    argv.push_back(name.data());
    std::vector<std::string> args = o.args;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = o.home.empty() ? dir_ : o.home;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    int terminal = -1;
    if (openpty(&fd_, &terminal, nullptr, nullptr, &ws) != 0) return;
    // Typed before the program starts, whatever the scheduler does: the
    // keys wait in the terminal's input.
    if (!typed.empty()) type(typed);
    pid_ = fork();
    if (pid_ == 0) {
      close(fd_);
      if (login_tty(terminal) != 0) _exit(125);
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("TERM", o.term.c_str(), 1);
      setenv("HOME", home.c_str(), 1);
      unsetenv("VISUAL");
      unsetenv("EDITOR");
      unsetenv("EDITRC");
      if (o.address_space > 0) {
        rlimit limit{o.address_space, o.address_space};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(124);
      }
      execv(OPS5_EXECUTABLE, argv.data());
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
  void send_signal(int sig) const { kill(pid_, sig); }
  const std::string& dir() const { return dir_; }
  void type(const std::string& s) {
    ASSERT_EQ(write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // Types more than the terminal's buffers hold, reading what the program
  // writes meanwhile (both ends would wait on each other otherwise); false
  // when the program stops taking keys within the time limit.
  bool type_much(const std::string& s, int seconds = 200) {
    auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    size_t at = 0;
    while (at < s.size()) {
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd p{fd_, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (p.revents & POLLIN) {
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return false;  // the program has gone
        seen_.append(buf, static_cast<size_t>(n));
      }
      if (p.revents & POLLOUT) {
        // A little at a time: a write never waits for room.
        size_t chunk = s.size() - at < 64 ? s.size() - at : 64;
        ssize_t n = write(fd_, s.data() + at, chunk);
        if (n > 0) at += static_cast<size_t>(n);
      }
    }
    return true;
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
  // Takes what the terminal has shown so far, without waiting.
  void drain() {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
      char buf[4096];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      seen_.append(buf, static_cast<size_t>(n));
    }
  }
  // Whether the terminal is in its own line mode with echo.
  bool line_mode() const {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }
  // Waits until the line editor has the terminal (it draws its prompt
  // before it takes the terminal, and keys typed in between would meet the
  // terminal's own line editing); false when it has not within the limit.
  bool wait_for_editor(int seconds = 30) {
    auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (line_mode()) {
      if (std::chrono::steady_clock::now() > until) return false;
      drain();
      usleep(1000);
    }
    return true;
  }
  // Waits for the program's end, up to `polls` times 10 ms; its wait
  // status, or -1.
  int finish(int polls = 3000) {
    int status = 0;
    for (int i = 0; i < polls; ++i) {
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        drain();  // what it wrote last
        return status;
      }
      drain();  // so the program never blocks writing
      usleep(10000);
    }
    return -1;
  }
  // Everything the terminal showed, and what came after the last wait.
  const std::string& seen() const { return seen_; }
  std::string rest() const { return seen_.substr(taken_); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string seen_;
  size_t taken_ = 0;
};

}  // namespace ops5_test
