// The run, step, watch and pbreak commands.
#pragma once

namespace ops5 {

struct actions_ctx;
struct match_ctx;

bool cmd_run(actions_ctx& in);
bool cmd_step(actions_ctx& in);
bool cmd_watch(match_ctx& in);
bool cmd_pbreak(match_ctx& in);

}  // namespace ops5
