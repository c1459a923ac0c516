// The network and profile commands.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct program_ctx;

// (network FILE): the match network as a Graphviz drawing, into FILE
// replaced whole.
bool cmd_network(program_ctx& in);
// (profile) lists where the run went, by production and by node;
// (profile on) and (profile off) switch the timing of actions;
// (profile reset) clears the counters.
bool cmd_profile(program_ctx& in);

// The table the shell gathers: network, profile.
command_table<program_ctx> network_commands();

}  // namespace ops5
