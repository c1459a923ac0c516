// The pm command.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct program_ctx;

bool cmd_pm(program_ctx& in);

// The table the shell gathers: pm.
command_table<program_ctx> listing_commands();

}  // namespace ops5
