// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "match/cycle.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

int run_cycle(interp& in, int32_t n) { return {};}
int set_watch(interp& in, int level) { return {};}
int toggle_breaks(interp& in, list_cell* names) { return {};}
int key_interrupt(interp& in) { return {};}
int cmd_run(interp& in) { return {};}
int cmd_step(interp& in) { return {};}
int cmd_watch(interp& in) { return {};}
int cmd_pbreak(interp& in) { return {};}

}  // namespace ops5
