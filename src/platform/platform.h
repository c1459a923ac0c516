// Platform layer: the few services the interpreter needs from the host
// (command interpreter, clock, keyboard, interrupt key, code size).
#pragma once

#include <cstdint>

namespace ops5 {

struct clock_reading;

namespace platform {

// Runs a command line; false when the command interpreter could not be
// started at all (whatever the command itself did otherwise).
bool run_command(const char* command_line);

// Time in hours, minutes, seconds and hundredths from a monotonic clock.
void read_clock(clock_reading& r);

// Monotonic time in milliseconds, for pacing work by the clock.
int64_t monotonic_ms();

// The keyboard during a run.  keyboard_open learns once whether standard
// input is a terminal and, when it is, puts the terminal in non-canonical
// mode without echo until keyboard_close; the mode is also put back when
// the program ends or a signal stops or ends it meanwhile.  It returns
// whether keys can be polled at all.  keyboard_pause gives the terminal
// its own mode back for a console read in the middle of a run; the next
// key_waiting resumes the run's mode.
bool keyboard_open();
void keyboard_close();
void keyboard_pause();
// Whether a key is waiting (never, when the keyboard is not open on a
// terminal) and reading one key: polls and reads only, no mode change.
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
}  // namespace ops5
