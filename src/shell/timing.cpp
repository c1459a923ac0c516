// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "shell/timing.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

// The timing and counting calls have empty bodies, so they leave the interpreter unchanged in
// whatever order they come.
void timing_reset_totals(interp& in) {}
void timing_reset_counts(interp& in) {}
void start_run_clock(interp& in) {}
void stop_run_clock(interp& in) {}
void start_net_clock(interp& in) {}
void stop_net_clock(interp& in) {}
void count_firing(interp& in) {}
// Empty braces value-initialise the float: 0 for every reading.
float reading_seconds(const clock_reading& r) { return {};}

}  // namespace ops5
