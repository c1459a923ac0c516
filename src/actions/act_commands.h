// The top-level call command.
#pragma once

namespace ops5 {

struct actions_ctx;

bool cmd_call(actions_ctx& in);

}  // namespace ops5
