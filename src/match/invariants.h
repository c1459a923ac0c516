// Consistency checks of the match state, for the fuzzing targets and the
// randomized tests: cheap enough to run after every input, never on the
// interpreter's own paths.
#pragma once

#include "core/types.h"

namespace ops5 {

struct match_ctx;

// True when the match state is consistent.  To hold: the conflict set is
// ordered by dominates; each member's token is stored at its production's
// terminal node; every token slot names a live element; right memories
// hold only live elements; the memories of an excised production's own
// nodes are empty.
bool check_invariants(match_ctx& in);

}  // namespace ops5
