// The info command.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct program_ctx;

bool cmd_info(program_ctx& in);

// The table the shell gathers: info.
command_table<program_ctx> info_commands();

}  // namespace ops5
