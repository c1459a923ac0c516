// The back and dump commands.
#pragma once

namespace ops5 {

struct match_ctx;

bool cmd_back(match_ctx& in);
bool cmd_dump(match_ctx& in);

}  // namespace ops5
