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
#include <cstring>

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
// cleared by arm_interrupt and take_interrupt.  The handler is installed
// while a run has it armed or, once kept, for good; previous_action is
// what it replaced.
volatile sig_atomic_t interrupt_flag = 0;
struct sigaction previous_action;
bool armed = false;
bool kept = false;

void on_interrupt(int) {
  interrupt_flag = 1;
}

// A write cut short by the key would leave its stream in error and lose
// output, so the handler lets calls go on, except a read at the terminal
// that has to end at the key.
bool install_interrupt(bool cut_reads, struct sigaction* previous) {
  struct sigaction a {};
  a.sa_handler = on_interrupt;
  sigemptyset(&a.sa_mask);
  a.sa_flags = cut_reads ? 0 : SA_RESTART;
  return sigaction(SIGINT, &a, previous) == 0;
}

// The keyboard: `open` while a run watches it on a terminal; `raw` while
// the terminal is in the run's mode (not during a paused console read).
struct keyboard_state {
  bool open = false;
  bool raw = false;
  termios saved{};  // the mode at the start of the run, put back at its end
  termios run{};    // non-canonical, no echo, reads never wait
};
keyboard_state kb;

// The terminal's own mode, recorded before the run's keyboard or the line
// editor first changes it, and put back on every way out: at the end of
// the program and when a signal ends or stops it.
struct terminal_guard {
  bool installed = false;
  termios original{};
};
terminal_guard guard;

// Signals that end or stop the program while the terminal may be in
// another mode: the handler puts the terminal back before the signal takes
// effect.
constexpr int mode_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction previous_mode_action[sizeof mode_signals / sizeof(int)];

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void set_raw(bool on) {
  tcsetattr(STDIN_FILENO, TCSANOW, on ? &kb.run : &kb.saved);
  kb.raw = on;
}

int signal_slot(int sig) {
  for (size_t i = 0; i < sizeof mode_signals / sizeof(int); ++i)
    if (mode_signals[i] == sig) return static_cast<int>(i);
  return -1;
}

// Async-signal-safe: tcgetattr, tcsetattr, sigaction and raise only.  The
// terminal gets its own mode back and the signal is raised again with the
// disposition it had before; a stopped program that is continued gets the
// mode it was in (the run's, the editor's) back.
void on_mode_signal(int sig) {
  int saved_errno = errno;
  int i = signal_slot(sig);
  termios now{};
  bool known = tcgetattr(STDIN_FILENO, &now) == 0;
  bool changed = known && !same_mode(now, guard.original);
  if (changed) tcsetattr(STDIN_FILENO, TCSANOW, &guard.original);
  struct sigaction mine {};
  sigaction(sig, &previous_mode_action[i], &mine);
  sigset_t one, old;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, &old);
  raise(sig);  // ends the program, or stops it until continued
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(sig, &mine, nullptr);
  if (changed) tcsetattr(STDIN_FILENO, TCSANOW, &now);
  errno = saved_errno;
}

// Only a mode that differs is set: a program in the background that sets
// the terminal's mode is stopped by the terminal.
void restore_at_exit() {
  termios now{};
  if (tcgetattr(STDIN_FILENO, &now) == 0 && !same_mode(now, guard.original))
    tcsetattr(STDIN_FILENO, TCSANOW, &guard.original);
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

bool guard_terminal() {
  if (guard.installed) return true;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &guard.original) != 0)
    return false;
  if (atexit(restore_at_exit) != 0) return false;
  for (size_t i = 0; i < sizeof mode_signals / sizeof(int); ++i) {
    struct sigaction a {};
    a.sa_handler = on_mode_signal;
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_RESTART;
    sigaction(mode_signals[i], &a, &previous_mode_action[i]);
  }
  guard.installed = true;
  return true;
}

bool keyboard_open() {
  if (kb.open) return true;
  if (!guard_terminal() || tcgetattr(STDIN_FILENO, &kb.saved) != 0)
    return false;
  kb.run = kb.saved;
  kb.run.c_lflag &= ~(ICANON | ECHO);
  kb.run.c_cc[VMIN] = 0;
  kb.run.c_cc[VTIME] = 0;
  kb.open = true;
  set_raw(true);
  return true;
}

void keyboard_close() {
  if (!kb.open) return;
  if (kb.raw) set_raw(false);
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
  interrupt_flag = 0;
  if (armed) return;
  armed = kept || install_interrupt(false, &previous_action);
}

void disarm_interrupt() {
  if (!armed) return;
  if (!kept) sigaction(SIGINT, &previous_action, nullptr);
  armed = false;
}

void keep_interrupt() {
  if (kept) return;
  kept = armed || install_interrupt(false, &previous_action);
}

void interrupt_cuts_reads(bool on) {
  if (armed || kept) install_interrupt(on, nullptr);
}

bool interrupt_pending() {
  return interrupt_flag != 0;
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
