// Platform layer: the few services the interpreter needs from the host
// (command interpreter, clock, keyboard, interrupt key, code size).
#pragma once

#include <cstdint>
#include <cstdio>

namespace ops5 {

struct clock_reading;

namespace platform {

// Runs a command line; false when the command interpreter could not be
// started at all (whatever the command itself did otherwise).
bool run_command(const char* command_line);

// Time in hours, minutes, seconds and hundredths from a monotonic clock.
void read_clock(clock_reading& r);

// Keyboard: whether a key is waiting (never, when standard input is no
// terminal) and reading one key without echo.
bool key_waiting();
int read_key();

// Ctrl-C: while armed, an interrupt only raises a flag that
// take_interrupt() reports (and clears) instead of ending the program.
void arm_interrupt();
void disarm_interrupt();
bool take_interrupt();

// Whether standard input / output are terminals.
bool stdin_is_terminal();
bool stdout_is_terminal();

// Size in bytes of the executable's code.
long code_size();

}  // namespace platform

// The host services one interpreter reaches, as replaceable entries: the
// defaults are the real ones; a fuzzing harness (or an embedding program)
// puts inert ones in their place for its interpreter alone.
struct host_hooks {
  bool (*run_command)(const char* command_line) = platform::run_command;
  bool (*key_waiting)() = platform::key_waiting;
  int (*read_key)() = platform::read_key;
  bool (*stdin_is_terminal)() = platform::stdin_is_terminal;
  bool (*stdout_is_terminal)() = platform::stdout_is_terminal;
  // Whether a file of this name may be opened at all; null allows every
  // name.  A refused name fails as a file that cannot be opened.
  bool (*may_open)(const char* name) = nullptr;
  // Firings this interpreter may still make; negative: no limit.  Once it
  // is used up every run ends as if the conflict set were empty.
  int64_t firing_budget = -1;
};

// fopen through the hooks: null, with errno EACCES, for a refused name.
FILE* host_open(const host_hooks& h, const char* name, const char* mode);

}  // namespace ops5
