// Consistency checks of the match state.
#include "match/invariants.h"

#include "match/context.h"

namespace ops5 {

// No check is made yet: every state passes.
bool check_invariants(match_ctx&) {
  return true;
}

}  // namespace ops5
