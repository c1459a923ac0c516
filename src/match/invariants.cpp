// Consistency checks of the match state.
#include "match/invariants.h"

#include "interp.h"

namespace ops5 {

// No check is made yet: every state passes.
bool check_invariants(interp&) {
  return true;
}

}  // namespace ops5
