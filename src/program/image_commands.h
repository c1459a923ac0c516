// The write and read commands.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct program_ctx;

bool cmd_write(program_ctx& in);
bool cmd_read(program_ctx& in);

// The table the shell gathers: write and read.
command_table<program_ctx> image_commands();

}  // namespace ops5
