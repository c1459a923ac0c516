// Platform layer for POSIX hosts: command interpreter, monotonic clock,
// keyboard polling without echo during a run, Ctrl-C as a run interrupt,
// code size.
#include "platform/platform.h"

#if !defined(__EMSCRIPTEN__)
#include <link.h>
#endif
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace ops5::platform {

namespace {

// A signal handler can only reach static storage, so the interrupt key and
// what the keyboard needs to put the terminal back live here: the one piece
// of process-wide state.  Several interpreters may run at once, each on its
// own thread, so every piece says how it is shared.
//
// The interrupt key: the handler only counts presses.  Each thread that
// armed it remembers the count it has seen, so one press stops every run
// that is watching, once.  The handler is installed while any run is armed
// or, once kept, for good; the disposition from before comes back after the
// last run unless it is kept.
std::atomic<unsigned> interrupt_presses{0};
static_assert(std::atomic<unsigned>::is_always_lock_free,
              "the interrupt handler may only touch lock-free atomics");
thread_local unsigned presses_seen = 0;
std::mutex interrupt_mutex;  // guards the three below
int armed_count = 0;
bool kept = false;
struct sigaction previous_action;

void on_interrupt(int) {
  interrupt_presses.fetch_add(1, std::memory_order_relaxed);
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
// There is one terminal: the thread whose run opened it owns it (its nested
// opens are counted) and the runs of other threads see no keyboard, so they
// never change its mode or take its keys.  kb_mutex guards every field.
struct keyboard_state {
  bool open = false;
  int opens = 0;  // keyboard_open calls of the owner not yet closed
  std::thread::id owner;
  bool raw = false;
  termios saved{};  // the mode at the start of the run, put back at its end
  termios run{};    // non-canonical, no echo, reads never wait
};
keyboard_state kb;
std::mutex kb_mutex;

// Whether the calling thread's run has the keyboard (kb_mutex held).
bool owns_keyboard() {
  return kb.open && kb.owner == std::this_thread::get_id();
}

// The terminal's own mode, recorded before the run's keyboard or the line
// editor first changes it, and put back on every way out: at the end of
// the program and when a signal ends or stops it.  The signal handler reads
// `original`, which is written once, before the handler is installed.
struct terminal_guard {
  bool installed = false;
  termios original{};
};
terminal_guard guard;
std::mutex guard_mutex;

// Signals that end or stop the program while the terminal may be in
// another mode: the handler puts the terminal back before the signal takes
// effect.
constexpr int mode_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction previous_mode_action[sizeof mode_signals / sizeof(int)];

// The signals that end the program, once guarded: the first is noted in
// `pending` and the program ends in order; the handler is installed
// without SA_RESTART, so that a call waiting for input ends (EINTR) and the
// program reaches its safe point.  Temporary files are noted in slots the
// handler reads: a path is written while its slot is `filling`, and only a
// `noted` one is removed.
constexpr int fatal_signals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previous_fatal_action[sizeof fatal_signals / sizeof(int)];
std::atomic<int> pending{0};
std::atomic<bool> fatal_guarded{false};
static_assert(std::atomic<int>::is_always_lock_free,
              "the fatal-signal handler may only touch lock-free atomics");

enum slot_state : int { free_slot, filling, noted };
constexpr int temporary_slots = 16;
struct temporary_slot {
  std::atomic<int> state{free_slot};
  char path[PATH_MAX];
};
temporary_slot temporaries[temporary_slots];

void remove_temporaries() {
  for (temporary_slot& t : temporaries)
    if (t.state.load() == noted) unlink(t.path);
}

bool is_fatal_deferred(int sig) {
  return fatal_guarded.load() &&
         (sig == SIGTERM || sig == SIGHUP || sig == SIGINT);
}

// Async-signal-safe: atomics, unlink, sigaction and raise only.
void on_fatal_signal(int sig) {
  int saved_errno = errno;
  int expected = 0;
  if (pending.compare_exchange_strong(expected, sig)) {
    errno = saved_errno;
    return;  // the program ends at its next safe point
  }
  remove_temporaries();
  for (size_t i = 0; i < sizeof fatal_signals / sizeof(int); ++i)
    if (fatal_signals[i] == sig)
      sigaction(sig, &previous_fatal_action[i], nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  signal(sig, SIG_DFL);  // a previous handler that returned: end anyway
  raise(sig);
  errno = saved_errno;
}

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
  // One that is to end the program in order leaves the terminal to that
  // end, the first time.
  if (is_fatal_deferred(sig) && pending.load() == 0) {
    on_fatal_signal(sig);
    errno = saved_errno;
    return;
  }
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

bool spawn_command(const char* command_line) {
  const char* argv[] = {"sh", "-c", command_line, nullptr};
  pid_t child;
  if (posix_spawn(&child, "/bin/sh", nullptr, nullptr,
                  const_cast<char* const*>(argv), environ) != 0)
    return false;
  int status;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return true;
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

int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool guard_terminal() {
  std::lock_guard<std::mutex> lock(guard_mutex);
  if (guard.installed) return true;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &guard.original) != 0)
    return false;
  if (atexit(restore_at_exit) != 0) return false;
  for (size_t i = 0; i < sizeof mode_signals / sizeof(int); ++i) {
    struct sigaction a {};
    a.sa_handler = on_mode_signal;
    sigemptyset(&a.sa_mask);
    // A signal that ends the program in order must cut the wait short.
    a.sa_flags = is_fatal_deferred(mode_signals[i]) ? 0 : SA_RESTART;
    sigaction(mode_signals[i], &a, &previous_mode_action[i]);
  }
  guard.installed = true;
  return true;
}

bool keyboard_open() {
  std::lock_guard<std::mutex> lock(kb_mutex);
  if (kb.open) {
    if (!owns_keyboard()) return false;
    ++kb.opens;
    return true;
  }
  if (!guard_terminal() || tcgetattr(STDIN_FILENO, &kb.saved) != 0)
    return false;
  kb.run = kb.saved;
  kb.run.c_lflag &= ~(ICANON | ECHO);
  kb.run.c_cc[VMIN] = 0;
  kb.run.c_cc[VTIME] = 0;
  kb.open = true;
  kb.opens = 1;
  kb.owner = std::this_thread::get_id();
  set_raw(true);
  return true;
}

void keyboard_close() {
  std::lock_guard<std::mutex> lock(kb_mutex);
  if (!owns_keyboard() || --kb.opens > 0) return;
  if (kb.raw) set_raw(false);
  kb.open = false;
  kb.owner = std::thread::id();
}

void keyboard_pause() {
  std::lock_guard<std::mutex> lock(kb_mutex);
  if (owns_keyboard() && kb.raw) set_raw(false);
}

bool key_waiting() {
  std::lock_guard<std::mutex> lock(kb_mutex);
  if (!owns_keyboard()) return false;
  if (!kb.raw) set_raw(true);
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

int read_key() {
  {
    std::lock_guard<std::mutex> lock(kb_mutex);
    if (!owns_keyboard()) return -1;
  }
  unsigned char c = 0;
  return read(STDIN_FILENO, &c, 1) == 1 ? static_cast<int>(c) : -1;
}

void guard_fatal_signals() {
  std::lock_guard<std::mutex> lock(guard_mutex);
  if (fatal_guarded.load()) return;
  fatal_guarded.store(true);
  for (size_t i = 0; i < sizeof fatal_signals / sizeof(int); ++i) {
    struct sigaction a {};
    a.sa_handler = on_fatal_signal;
    sigemptyset(&a.sa_mask);
    a.sa_flags = 0;
    // Under the terminal's guard its handler comes first and calls this
    // one; the interrupt key's, when armed, keeps SIGINT.
    struct sigaction& previous = previous_fatal_action[i];
    const int sig = fatal_signals[i];
    int mode = signal_slot(sig);
    if (guard.installed && mode >= 0) {
      previous = previous_mode_action[mode];
      struct sigaction now {};
      sigaction(sig, nullptr, &now);
      now.sa_flags &= ~SA_RESTART;
      sigaction(sig, &now, nullptr);
      previous_mode_action[mode] = a;
    } else if (sig == SIGINT) {
      // While the key's handler is in place, this one is what its end puts
      // back.
      std::lock_guard<std::mutex> key_lock(interrupt_mutex);
      if (armed_count > 0 || kept) {
        previous = previous_action;
        previous_action = a;
      } else {
        sigaction(sig, &a, &previous);
      }
    } else {
      sigaction(sig, &a, &previous);
    }
  }
}

int termination_pending() {
  return pending.load(std::memory_order_relaxed);
}

void end_by_signal(int sig) {
  remove_temporaries();
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  std::_Exit(128 + sig);
}

int note_temporary(const char* path) {
  if (std::strlen(path) >= PATH_MAX) return -1;
  for (int i = 0; i < temporary_slots; ++i) {
    int expected = free_slot;
    if (temporaries[i].state.compare_exchange_strong(expected, filling)) {
      std::strcpy(temporaries[i].path, path);
      temporaries[i].state.store(noted);
      return i;
    }
  }
  return -1;
}

void forget_temporary(int slot) {
  if (slot >= 0 && slot < temporary_slots)
    temporaries[slot].state.store(free_slot);
}

int make_temporary(char* path_template, int& slot) {
  sigset_t fatal, saved;
  sigemptyset(&fatal);
  for (int sig : fatal_signals) sigaddset(&fatal, sig);
  pthread_sigmask(SIG_BLOCK, &fatal, &saved);
  int fd = mkstemp(path_template);
  slot = fd >= 0 ? note_temporary(path_template) : -1;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return fd;
}

void arm_interrupt() {
  presses_seen = interrupt_presses.load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(interrupt_mutex);
  if (armed_count > 0 || kept) {
    ++armed_count;
    return;
  }
  if (install_interrupt(false, &previous_action)) armed_count = 1;
}

void disarm_interrupt() {
  std::lock_guard<std::mutex> lock(interrupt_mutex);
  if (armed_count == 0 || --armed_count > 0) return;
  if (!kept) sigaction(SIGINT, &previous_action, nullptr);
}

void keep_interrupt() {
  std::lock_guard<std::mutex> lock(interrupt_mutex);
  if (kept) return;
  kept = armed_count > 0 || install_interrupt(false, &previous_action);
}

void interrupt_cuts_reads(bool on) {
  std::lock_guard<std::mutex> lock(interrupt_mutex);
  if (armed_count > 0 || kept) install_interrupt(on, nullptr);
}

bool interrupt_pending() {
  return interrupt_presses.load(std::memory_order_relaxed) != presses_seen;
}

bool take_interrupt() {
  unsigned n = interrupt_presses.load(std::memory_order_relaxed);
  if (n == presses_seen) return false;
  presses_seen = n;
  return true;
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
#if defined(__EMSCRIPTEN__)
  // A WebAssembly module's code lies outside the memory it can address and
  // the runtime gives no count of it.
  return 0;
#else
  // The executable segments of the loaded object that holds this code: the
  // program itself, or the shared library when the interpreter is one.
  struct search {
    uintptr_t here;
    long bytes;
  } s{reinterpret_cast<uintptr_t>(&code_size), 0};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<search*>(data);
        long bytes = 0;
        bool holds = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
          uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (s->here >= start && s->here < start + ph.p_memsz) holds = true;
          bytes += static_cast<long>(ph.p_memsz);
        }
        if (!holds) return 0;
        s->bytes = bytes;
        return 1;
      },
      &s);
  return s.bytes;
#endif
}

}  // namespace ops5::platform

namespace ops5 {

FILE* host_open(const host_hooks& h, const char* name, const char* mode) {
  if (h.may_open && !h.may_open(name)) {
    errno = EACCES;
    return nullptr;
  }
  FILE* f = std::fopen(name, mode);
  // A folder opens for reading and then reads as an error at once.
  struct stat st;
  if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

}  // namespace ops5
