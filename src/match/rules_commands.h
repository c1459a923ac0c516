// The p and excise commands.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct match_ctx;

bool cmd_p(match_ctx& in);
bool cmd_excise(match_ctx& in);

// The table the shell gathers: p and excise.
command_table<match_ctx> rules_commands();

}  // namespace ops5
