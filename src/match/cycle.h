// Recognize-act cycle, watch, breakpoints and the firing history ring.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace ops5 {

struct mem_cell;
struct instantiation;
struct list_cell;

constexpr int history_size = 32;

struct history_slot {
  instantiation* inst = nullptr;
  mem_cell* made = nullptr;     // newest first
  mem_cell* removed = nullptr;  // newest first
};

struct cycle_state {
  int32_t firing_count = 0;  // widened from 16 bits
  list_cell* break_list = nullptr;
  int32_t break_count = 0;
  mem_cell* removed_list = nullptr;
  history_slot ring[history_size];
  int32_t ring_index = 0;
  // The keyboard of the current run: whether it is a terminal at all, and
  // the monotonic time (ms) at which it is polled next.
  bool keys = false;
  int64_t next_key_poll = 0;
};

// n < 0: no count.  1 when the cycle ended normally, 0 after a run-time
// error stopped a firing.
int run_cycle(interp& in, int32_t n);
int set_watch(interp& in, int level);
int toggle_breaks(interp& in, list_cell* names);
int key_interrupt(interp& in);

int cmd_run(interp& in);
int cmd_step(interp& in);
int cmd_watch(interp& in);
int cmd_pbreak(interp& in);

}  // namespace ops5
