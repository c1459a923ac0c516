// The back and dump commands.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct match_ctx;

bool cmd_back(match_ctx& in);
bool cmd_dump(match_ctx& in);

// The table the shell gathers: back and dump.
command_table<match_ctx> history_commands();

}  // namespace ops5
