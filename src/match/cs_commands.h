// The cs and strategy commands.
#pragma once

namespace ops5 {

struct match_ctx;

bool cmd_cs(match_ctx& in);
bool cmd_strategy(match_ctx& in);

}  // namespace ops5
