// The run, step, watch and pbreak commands.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct run_ctx;

bool cmd_run(run_ctx& in);
bool cmd_step(run_ctx& in);
bool cmd_watch(run_ctx& in);
bool cmd_pbreak(run_ctx& in);

// The table the shell gathers: run, step, watch and pbreak.
command_table<run_ctx> cycle_commands();

}  // namespace ops5
