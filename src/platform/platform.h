// Platform layer: the few services the interpreter needs from the host
// (command interpreter, clock, keyboard, interrupt key, code size).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace ops5 {

// A reading of the clock.  Readings keep the hour as well, so
// field-by-field sums stay right across the hour; within the hour they
// equal the minute/second/hundredth sums.
struct clock_reading {
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  int32_t hundredths = 0;
};

namespace platform {

// Runs a command line; false when the command interpreter could not be
// started at all (whatever the command itself did otherwise).
bool run_command(const char* command_line);
// The same without std::system's change of the process's SIGINT and
// SIGQUIT dispositions while it waits: for an interpreter that shares the
// process with others (the command is not shielded from the interrupt key).
bool spawn_command(const char* command_line);

// Time in hours, minutes, seconds and hundredths from a monotonic clock.
void read_clock(clock_reading& r);

// Monotonic time in milliseconds, for pacing work by the clock.
int64_t monotonic_ms();
// The same in nanoseconds, for timing short spans (a firing's actions).
int64_t monotonic_ns();

// The terminal's own mode on standard input is recorded (once, when it is
// a terminal) and put back when the program ends and when a signal ends or
// stops it; a stopped program that is continued gets the mode it was in.
// Whatever changes the terminal's mode calls this first; false when
// standard input is no terminal.
bool guard_terminal();

// The signals that end the program (SIGTERM, SIGHUP, and SIGINT where it is
// not the interrupt key): once guarded, the first of them is only noted,
// for the program to end in order at the next safe point (after the
// firing in progress, or the form, with every file flushed) and then by
// that signal; calls it finds waiting (a read of the console) are cut
// short.  A second one ends the program at once.  Temporary files noted
// meanwhile are removed whenever one ends it.
void guard_fatal_signals();
// The signal noted, or 0.
int termination_pending();
// Ends the program by `sig`, as its default action does.
[[noreturn]] void end_by_signal(int sig);
// A file to remove if a signal ends the program before it is forgotten: a
// slot (or -1 when none is free: the file is then not removed).
int note_temporary(const char* path);
void forget_temporary(int slot);
// mkstemp of `path_template` (the name is written into it), the file
// noted at once: the signals that end the program wait in between, so
// none finds it made and not noted.  The descriptor (or -1), and its slot.
int make_temporary(char* path_template, int& slot);

// The keyboard during a run.  keyboard_open learns once whether standard
// input is a terminal and, when it is, puts the terminal in non-canonical
// mode without echo until keyboard_close; the mode is also put back when
// the program ends or a signal stops or ends it meanwhile.  It returns
// whether keys can be polled at all.  keyboard_pause gives the terminal
// its own mode back for a console read in the middle of a run; the next
// key_waiting resumes the run's mode.  The terminal belongs to the thread
// that opened it until its last keyboard_close; on other threads meanwhile
// keyboard_open is false and the other calls do nothing.
bool keyboard_open();
void keyboard_close();
void keyboard_pause();
// Whether a key is waiting (never, when the keyboard is not open on a
// terminal) and reading one key: polls and reads only, no mode change.
bool key_waiting();
int read_key();

// Ctrl-C: while armed (for a run, which starts with the flag clear) or once
// kept (for the rest of the program), an interrupt only raises a flag that
// take_interrupt() reports (and clears) instead of ending the program.
// Arming nests and may happen on several threads at once: every thread
// that armed it sees each press once.  Calls the key interrupts go on,
// except reads while interrupt_cuts_reads is on: those end at once (EINTR).
void arm_interrupt();
void disarm_interrupt();
void keep_interrupt();
void interrupt_cuts_reads(bool on);
bool take_interrupt();
bool interrupt_pending();  // the flag, left as it is

// Whether standard input / output are terminals.
bool stdin_is_terminal();
bool stdout_is_terminal();
// Whether a stream is a terminal (a stream without a descriptor is none).
bool is_terminal(FILE* stream);

// Size in bytes of the interpreter's code: the executable's, or the shared
// library's when the interpreter runs from one; 0 in a WebAssembly build,
// which cannot see its own code.
long code_size();

}  // namespace platform

// The host services one interpreter reaches, as replaceable entries: the
// defaults are the real ones; a fuzzing harness (or an embedding program)
// puts inert ones in their place for its interpreter alone.
struct host_hooks {
  bool (*run_command)(const char* command_line) = platform::run_command;
  bool (*key_waiting)() = platform::key_waiting;
  int (*read_key)() = platform::read_key;
  // The keyboard's mode for a run: set by open, restored by close.
  bool (*keyboard_open)() = platform::keyboard_open;
  void (*keyboard_close)() = platform::keyboard_close;
  bool (*stdin_is_terminal)() = platform::stdin_is_terminal;
  bool (*stdout_is_terminal)() = platform::stdout_is_terminal;
  // The interrupt key, armed while a run goes on.
  void (*arm_interrupt)() = platform::arm_interrupt;
  void (*disarm_interrupt)() = platform::disarm_interrupt;
  bool (*take_interrupt)() = platform::take_interrupt;
  // A stop asked by the host from any thread (or a signal handler): the run
  // stops after its current firing, as it does for the interrupt key.
  std::atomic<bool> stop_request{false};
  // Whether a file of this name may be opened at all; null allows every
  // name.  A refused name fails as a file that cannot be opened.
  bool (*may_open)(const char* name) = nullptr;
  // The signals that end the program, deferred to its safe points (only
  // an interpreter that owns the process's signals sets it), and the one
  // noted: a run stops at it, and the session ends by it.
  void (*guard_fatal_signals)() = nullptr;
  int (*termination)() = platform::termination_pending;
  // Firings this interpreter may still make; negative: no limit.  Once it
  // is used up every run ends as if the conflict set were empty.
  int64_t firing_budget = -1;
  // Bytes the storage areas may still take; negative: no limit.  Once it
  // is spent the next chunk is refused as a system without memory refuses
  // it (the fatal "esgotou area").
  int64_t memory_budget = -1;
};

// Hooks for an interpreter without a terminal: it reads no key, never
// changes a terminal's mode and arms no interrupt key, so the process's
// terminal and signal dispositions stay as they are.
inline void without_terminal(host_hooks& h) {
  h.key_waiting = [] { return false; };
  h.read_key = [] { return -1; };
  h.keyboard_open = [] { return false; };
  h.keyboard_close = [] {};
  h.stdin_is_terminal = [] { return false; };
  h.stdout_is_terminal = [] { return false; };
  h.arm_interrupt = [] {};
  h.disarm_interrupt = [] {};
  h.take_interrupt = [] { return false; };
  h.guard_fatal_signals = nullptr;
  h.termination = [] { return 0; };
}

// Whether the run should stop now: the interrupt key was pressed or the
// host asked for a stop since the last look (both are taken), or a signal
// is ending the program.
inline bool take_stop(host_hooks& h) {
  bool key = h.take_interrupt();
  bool asked = h.stop_request.load(std::memory_order_relaxed) &&
               h.stop_request.exchange(false);
  return key || asked || h.termination() != 0;
}

// fopen through the hooks: null, with errno EACCES, for a refused name, and
// with EISDIR for a folder.
FILE* host_open(const host_hooks& h, const char* name, const char* mode);

}  // namespace ops5
