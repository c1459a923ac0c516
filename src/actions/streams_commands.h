// The top-level openfile, closefile and default.
#pragma once

namespace ops5 {

struct actions_ctx;

bool cmd_openfile(actions_ctx& in);
bool cmd_closefile(actions_ctx& in);
bool cmd_default(actions_ctx& in);

}  // namespace ops5
