// profile: where a run went, by production and by node of the match
// network, from the counters the engine keeps.
#pragma once

#include <cstdio>

namespace ops5 {

struct program_ctx;

// Every production (its firings, the time its actions took, the share of
// the network's activations made in the nodes of its chain), then the ten
// busiest beta nodes (activations, join tests made, partial matches held).
void write_profile(program_ctx& in, FILE* stream);
// Clears the counters of every production, memory and node (the timing
// of actions stays on or off).
void reset_profile(program_ctx& in);

}  // namespace ops5
