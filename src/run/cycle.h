// Recognize-act cycle, watch and breakpoints.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/types.h"

namespace ops5 {

struct run_ctx;
struct list_cell;

struct cycle_state {
  list_cell* break_list = nullptr;
  int32_t break_count = 0;
  // The keyboard of the current run: whether it is a terminal at all, and
  // the monotonic time (ms) at which it is polled next.
  bool keys = false;
  int64_t next_key_poll = 0;
};

// The cycle itself: up to n firings (n < 0: no count); true when it ended
// normally, false after a run-time error stopped a firing.
bool run_cycle(run_ctx& in, int32_t n);
// The run command's cycle: the run flag, the interrupt key and the
// keyboard set while it goes, and its time measured when timing is on.
bool run_firings(run_ctx& in, int32_t n);
// The step command's cycle: one firing, with the run flag, the interrupt
// key and the keyboard set (not timed).
bool step_firing(run_ctx& in);
// Writes the watch level in force, on a line of its own.
void write_watch_level(run_ctx& in, FILE* stream);
// The watch level from now on, 0 to 3.
void set_watch_level(run_ctx& in, int level);
// The breakpoints listed (names null), or each name's breakpoint toggled.
void toggle_breaks(run_ctx& in, list_cell* names);
// Whether the run should stop: the host asked, the interrupt key was
// pressed, or a control key was typed at the terminal.
bool key_interrupt(run_ctx& in);

}  // namespace ops5
