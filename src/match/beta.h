// Beta nodes of the match network: productions' chains built and taken
// down, partial matches made, passed on, blocked and taken out.
//
// Invariants: see match/network.h.  Every activation here leaves the
// nodes' memories as their definitions say for the working memory of the
// phase of the change in progress (match/network.h, pump_state), and
// records in the pump state each partial match that starts or stops
// passing a node where productions end.
#pragma once

#include <cstdint>
#include <vector>

#include "match/network.h"

namespace ops5 {

struct match_ctx;
struct production;
struct wme;

// Builds a production's chain (sharing what it may) and links it
// (p->match); the production sees the changes made from now on.
void network_install(match_ctx& in, production* p);
// Takes a production's chain down: its members leave the conflict set,
// the nodes no other production holds go with their partial matches.
void network_remove(match_ctx& in, production* p);

// The four activations of a change (match/pump.cpp drives them): an
// element into a memory's top and join nodes; into its not nodes
// (blocking); out of its not nodes (unblocking); its partial matches
// out.
void join_element(match_ctx& in, bnode* j, wme* w);
void block_by(match_ctx& in, bnode* n, wme* w);
void unblock_by(match_ctx& in, bnode* n, wme* w);
void remove_matches_of(match_ctx& in, wme* w);

// Frees the partial matches taken out by the change.
void bury(match_ctx& in);

// Bytes the match network's nodes, memories and productions' chains take
// beside the main area (their records and lists; the partial matches,
// cells and index tables are the main area's).
size_t network_bytes(const match_ctx& in);

// The element of a partial match `hops` parents up, and whether a
// partial match passes its node.
inline const wme* element_up(const pmatch* t, int hops) {
  for (; hops > 0; --hops) t = t->parent;
  return t->w;
}
inline bool passing(const pmatch* t) {
  return t->node->kind != bkind::not_ || t->count == 0;
}
// The partial match passing a production's last node whose elements
// are these (by time tag), or null.
pmatch* full_match_of(const production* p, wme* const* elems, int n);
// The elements of a full partial match in condition-element order, into
// out[1..depth]; the depth.
int elements_of(const pmatch* t, wme** out);
// Whether (t's parent side, w) passes a node's tests: t is the partial
// match of the node's parent.
bool tests_pass(match_ctx& in, const bnode* n, const pmatch* parent,
                const wme* w);
// The hash of a partial match's values at a memory index's key.
uint32_t match_key(match_ctx& in, const pmatch* t, const mem_index& x);

// The partial matches a node holds (a not node's blocked ones too), read
// from its index of them or, for a node nothing reads, from its parent's
// children or its elements.
void matches_of(const bnode* n, std::vector<pmatch*>& out);

}  // namespace ops5
