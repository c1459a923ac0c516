// The top-level make, remove, wm and ppwm.
#pragma once

namespace ops5 {

struct match_ctx;

bool cmd_make(match_ctx& in);
bool cmd_remove(match_ctx& in);
bool cmd_wm(match_ctx& in);
bool cmd_ppwm(match_ctx& in);

}  // namespace ops5
