// The why command.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct program_ctx;

// (why NAME...): how far each production is matched, and where it stops.
bool cmd_why(program_ctx& in);

// The table the shell gathers: why.
command_table<program_ctx> why_commands();

}  // namespace ops5
