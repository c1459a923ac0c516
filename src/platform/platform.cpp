// Placeholder definitions; replaced by the real implementation.
#include "platform/platform.h"
#include "shell/timing.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"
namespace ops5::platform {
bool run_command(const char*) { return false; }
void read_clock(clock_reading&) {}
bool key_waiting() { return false; }
int read_key() { return 0; }
void arm_interrupt() {}
void disarm_interrupt() {}
bool take_interrupt() { return false; }
bool stdin_is_terminal() { return false; }
bool stdout_is_terminal() { return false; }
long code_size() { return 0; }
}
