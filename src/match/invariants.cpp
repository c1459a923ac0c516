// Consistency checks of the match state: the checks of each subject run
// in order (invariant_checker.h says where each lives).
//
// Every record is validated before it is followed: a pointer is looked up
// among the records its owner holds (the elements of wm_list, the partial
// matches of a node, the members of the set) before anything of it is
// read, and every walk is bounded, so that a broken state is reported
// instead of crashing the check.  Nothing here is shared with the code it
// checks beyond the public hashes, comparisons and alpha tests: what every
// node must hold is worked out again from its parent and its alpha
// memory.
#include "match/invariants.h"

#include <cstdio>
#include <string>

#include "match/context.h"
#include "match/invariant_checker.h"

namespace ops5 {

using invariant_check::checker;

std::string conflict_set_fault(match_ctx& in) {
  // For a conflict set filled without a network: its order, keys, tree and index are checked, but
  // elements are not looked up. An empty string means that no fault was found.
  checker c(in);
  c.check_cs(false);
  return c.fault;
}

std::string invariant_fault(match_ctx& in) {
  checker c(in);
  if (c.check_wm() && c.check_history() && c.check_network() &&
      c.check_cs(true))
    c.check_members_held();
  return c.fault;
}

bool check_invariants(match_ctx& in) {
  // Reports the fault on the error stream and returns false; it neither repairs the state nor
  // stops the program, so what follows is up to the caller.
  const std::string fault = invariant_fault(in);
  if (fault.empty()) return true;
  fprintf(in.con_err, ">>> erro interno: invariante: %s\n", fault.c_str());
  fflush(in.con_err);
  return false;
}

}  // namespace ops5
