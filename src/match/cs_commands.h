// The cs and strategy commands.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct match_ctx;

bool cmd_cs(match_ctx& in);
bool cmd_strategy(match_ctx& in);

// The table the shell gathers: cs and strategy.
command_table<match_ctx> cs_commands();

}  // namespace ops5
