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
// Whether a stream is a terminal (a stream without a descriptor is none).
bool is_terminal(FILE* stream);

// Size in bytes of the executable's code.
long code_size();

}  // namespace platform
}  // namespace ops5
