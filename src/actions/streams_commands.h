// The top-level openfile, closefile and default.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct actions_ctx;

bool cmd_openfile(actions_ctx& in);
bool cmd_closefile(actions_ctx& in);
bool cmd_default(actions_ctx& in);

// The table the shell gathers: openfile, closefile and default.
command_table<actions_ctx> streams_commands();

}  // namespace ops5
