// The save command.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct program_ctx;

bool cmd_save(program_ctx& in);

// The table the shell gathers: save.
command_table<program_ctx> save_commands();

}  // namespace ops5
