// The top-level call command.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct actions_ctx;

bool cmd_call(actions_ctx& in);

// The table the shell gathers: call.
command_table<actions_ctx> act_commands();

}  // namespace ops5
