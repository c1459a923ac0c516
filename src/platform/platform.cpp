// Platform layer for POSIX hosts: command interpreter, monotonic clock,
// keyboard polling without echo during a run, Ctrl-C as a run interrupt,
// code size.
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

// A signal handler can only reach static storage, so the interrupt flag and
// what the keyboard needs to put the terminal back live here: the one piece
// of process-wide state.  interrupt_flag is only set by the handler and
// cleared by take_interrupt.
volatile sig_atomic_t interrupt_flag = 0;
struct sigaction previous_action;
bool armed = false;

void on_interrupt(int) {
  interrupt_flag = 1;
}

// The keyboard: `open` while a run watches it on a terminal; `raw` while
// the terminal is in the run's mode (not during a paused console read).
struct keyboard_state {
  bool open = false;
  volatile sig_atomic_t raw = 0;
  termios saved{};  // the terminal's own mode, put back at the end
  termios run{};    // non-canonical, no echo, reads never wait
  bool exit_hook = false;
};
keyboard_state kb;

// Signals that end or stop the program while the terminal is in the run's
// mode: the handler puts the terminal back before the signal takes effect.
constexpr int mode_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction previous_mode_action[sizeof mode_signals / sizeof(int)];

void set_raw(bool on) {
  tcsetattr(STDIN_FILENO, TCSANOW, on ? &kb.run : &kb.saved);
  kb.raw = on ? 1 : 0;
}

int signal_slot(int sig) {
  for (size_t i = 0; i < sizeof mode_signals / sizeof(int); ++i)
    if (mode_signals[i] == sig) return static_cast<int>(i);
  return -1;
}

// Async-signal-safe: tcsetattr, sigaction and raise only.  The terminal
// gets its mode back and the signal is raised again with the disposition
// it had before the run; a stopped program that is continued goes back to
// the run's mode.
void on_mode_signal(int sig) {
  int saved_errno = errno;
  int i = signal_slot(sig);
  bool was_raw = kb.raw != 0;
  if (was_raw) tcsetattr(STDIN_FILENO, TCSANOW, &kb.saved);
  struct sigaction mine {};
  sigaction(sig, &previous_mode_action[i], &mine);
  sigset_t one, old;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, &old);
  raise(sig);  // ends the program, or stops it until continued
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(sig, &mine, nullptr);
  if (was_raw && kb.raw) tcsetattr(STDIN_FILENO, TCSANOW, &kb.run);
  errno = saved_errno;
}

void restore_at_exit() {
  if (kb.raw) set_raw(false);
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

int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool keyboard_open() {
  if (kb.open) return true;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &kb.saved) != 0)
    return false;
  kb.run = kb.saved;
  kb.run.c_lflag &= ~(ICANON | ECHO);
  kb.run.c_cc[VMIN] = 0;
  kb.run.c_cc[VTIME] = 0;
  if (!kb.exit_hook) kb.exit_hook = atexit(restore_at_exit) == 0;
  for (size_t i = 0; i < sizeof mode_signals / sizeof(int); ++i) {
    struct sigaction a {};
    a.sa_handler = on_mode_signal;
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_RESTART;
    sigaction(mode_signals[i], &a, &previous_mode_action[i]);
  }
  kb.open = true;
  set_raw(true);
  return true;
}

void keyboard_close() {
  if (!kb.open) return;
  if (kb.raw) set_raw(false);
  for (size_t i = 0; i < sizeof mode_signals / sizeof(int); ++i)
    sigaction(mode_signals[i], &previous_mode_action[i], nullptr);
  kb.open = false;
}

void keyboard_pause() {
  if (kb.raw) set_raw(false);
}

bool key_waiting() {
  if (!kb.open) return false;
  if (!kb.raw) set_raw(true);
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

int read_key() {
  if (!kb.open) return -1;
  unsigned char c = 0;
  return read(STDIN_FILENO, &c, 1) == 1 ? static_cast<int>(c) : -1;
}

void arm_interrupt() {
  if (armed) return;
  interrupt_flag = 0;
  struct sigaction a {};
  a.sa_handler = on_interrupt;
  sigemptyset(&a.sa_mask);
  // A write cut short by the key would leave its stream in error and lose
  // output; the run looks at the flag between firings anyway.
  a.sa_flags = SA_RESTART;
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
bool is_terminal(FILE* stream) {
  int fd = stream ? fileno(stream) : -1;
  return fd >= 0 && isatty(fd);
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
