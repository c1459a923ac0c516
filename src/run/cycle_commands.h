// The run, step, watch and pbreak commands.
#pragma once

namespace ops5 {

struct run_ctx;

bool cmd_run(run_ctx& in);
bool cmd_step(run_ctx& in);
bool cmd_watch(run_ctx& in);
bool cmd_pbreak(run_ctx& in);

}  // namespace ops5
