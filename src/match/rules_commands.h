// The p and excise commands.
#pragma once

namespace ops5 {

struct match_ctx;

bool cmd_p(match_ctx& in);
bool cmd_excise(match_ctx& in);

}  // namespace ops5
