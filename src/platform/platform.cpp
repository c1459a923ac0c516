// Platform layer for POSIX hosts: command interpreter, monotonic clock,
// keyboard polling without echo, Ctrl-C as a run interrupt, code size.
#include "platform/platform.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "shell/timing.h"

extern "C" {
// Bounds of the executable's text, provided by the GNU linker.
extern char __executable_start;
extern char etext;
}

namespace ops5::platform {

namespace {

// A signal handler can only reach static storage; this flag is the one
// piece of process-wide state, and it is only ever set by the handler and
// cleared by take_interrupt.
volatile sig_atomic_t interrupt_flag = 0;
struct sigaction previous_action;
bool armed = false;

void on_interrupt(int) {
  interrupt_flag = 1;
}

// Runs f with the terminal in non-canonical mode without echo, so single
// keys can be seen and read as they are typed.
template <class F>
auto with_raw_terminal(F f) {
  termios saved{};
  bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    termios t = saved;
    t.c_lflag &= ~(ICANON | ECHO);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  auto result = f();
  if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return result;
}

}  // namespace

bool run_command(const char* command_line) {
  int status = std::system(command_line);
  return status != -1;
}

void read_clock(clock_reading& r) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  long long h = static_cast<long long>(ts.tv_sec) * 100 + ts.tv_nsec / 10000000;
  r.hundredths = static_cast<int32_t>(h % 100);
  long long s = h / 100;
  r.seconds = static_cast<int32_t>(s % 60);
  r.minutes = static_cast<int32_t>((s / 60) % 60);
  r.hours = static_cast<int32_t>(s / 3600);
}

bool key_waiting() {
  if (!isatty(STDIN_FILENO)) return false;
  return with_raw_terminal([] {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  });
}

int read_key() {
  if (!isatty(STDIN_FILENO)) return -1;
  return with_raw_terminal([] {
    unsigned char c = 0;
    return read(STDIN_FILENO, &c, 1) == 1 ? static_cast<int>(c) : -1;
  });
}

void arm_interrupt() {
  if (armed) return;
  interrupt_flag = 0;
  struct sigaction a {};
  a.sa_handler = on_interrupt;
  sigemptyset(&a.sa_mask);
  armed = sigaction(SIGINT, &a, &previous_action) == 0;
}

void disarm_interrupt() {
  if (!armed) return;
  sigaction(SIGINT, &previous_action, nullptr);
  armed = false;
}

bool take_interrupt() {
  bool was = interrupt_flag != 0;
  interrupt_flag = 0;
  return was;
}

bool stdin_is_terminal() {
  return isatty(STDIN_FILENO);
}
bool stdout_is_terminal() {
  return isatty(STDOUT_FILENO);
}

long code_size() {
  return static_cast<long>(&etext - &__executable_start);
}

}  // namespace ops5::platform

namespace ops5 {

FILE* host_open(const host_hooks& h, const char* name, const char* mode) {
  if (h.may_open && !h.may_open(name)) {
    errno = EACCES;
    return nullptr;
  }
  return std::fopen(name, mode);
}

}  // namespace ops5
