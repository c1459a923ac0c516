// Consistency checks of the match state, for the fuzzing targets, the
// randomized tests and the checking builds (OPS5_CHECK_INVARIANTS, which
// run them after every top-level form): never on the interpreter's own
// paths otherwise.  They read the state and change nothing, and they
// cost nothing unless called.
//
// What must hold between two top-level forms:
// - Working memory: wm_list is linked both ways in increasing time tags;
//   its live elements hold live values; its tag index holds exactly its
//   elements, each found at its tag; an element that is not live is held
//   by one removed list of the firing history, whose records name only
//   elements of wm_list (or stand-ins for released ones).
// - Conflict set: the list is in the order of dominates, newest first
//   among equals; the order tree is a heap on its priorities whose
//   in-order walk is the list; the member index holds exactly the members
//   at their hashes; each recency key is that of its token (under LEX or
//   MEA); at most one member per production name and token.  Each member
//   is of a current production and has an equal token stored at its prod
//   node (a borrowed one reads that very token, lent to it).
// - Network: every token slot names a live element and every right memory
//   holds only live elements that pass the alpha tests leading to it;
//   each token has the length of its place in its production's chain;
//   identity and join-value chains hold exactly the records of their
//   memories, newest first, at their hashes; a stored token's children
//   are the tokens below built from it, in right-memory order (a cell's
//   in left-memory order), and a join has built one for every pair that
//   passes its tests; a not token's blocking count (shared or its own) is
//   the number of right elements that join it, and it has let a copy
//   through exactly when that is 0; shares are counted by their tokens
//   and the idle ones are listed; the memories of retired joins and of
//   the prod nodes of excised productions are empty; successor tables
//   list the live leaves of their forks, and their dispatch skips only
//   leaves whose first test would fail.
#pragma once

#include <string>

#include "core/types.h"

namespace ops5 {

struct match_ctx;

// The first invariant the state breaks, as a message naming it; empty when
// every one holds.
std::string invariant_fault(match_ctx& in);
// The conflict set's own invariants alone (order, tree, member index,
// recency keys), for a set filled outside the network.
std::string conflict_set_fault(match_ctx& in);
// True when invariant_fault finds nothing; otherwise its message goes to
// the interpreter's error stream.
bool check_invariants(match_ctx& in);

}  // namespace ops5
