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
//   MEA); at most one member per production name and token.
// - Match network: every alpha memory holds exactly the live elements it
//   has seen that pass its tests, on its list and on every index under
//   the hash of the index's key; every node holds exactly the partial
//   matches its parent's passing ones and its memory's elements make
//   (a not node's counts recounted), each once, on its indexes under the
//   right hashes, on its parent's list of children and its element's
//   list; the pool's blocks in use are exactly the records held; each
//   production's chain is whole and its nodes count their users.  Each
//   member of the conflict set reads a partial match passing its
//   production's last node, or holds a token the network holds.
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
