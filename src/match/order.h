// The order users see.
//
// The compiled network (compiler/net.h) defines it.  Its walk hands an
// element to each condition element's entry in a fixed order (the walk
// ranks of the entries); each activation walks a memory newest first and
// passes on what it makes as a list, each node reversing it; its memories
// hold what reaches them newest first.  So the order of the changes at
// the terminals (watch level 3, the conflict set's ties) and what the
// memories list (matches) follow from when each partial match would have
// been made there, which the match network does not keep.
//
// It follows from less: a positive partial match of the compiled chain is
// made when its last element comes in, at the entry of that element's
// position visited last, in an order among those made by the same entry
// that depends only on the order of the memories it was made from; and a
// not node's partial match enters the memory of the next not node when it
// is made, or later when a removal lets it pass.  The match network keeps
// for every element the number of the change that last put it in, and
// for every not node's partial match the change that last let it pass
// (and whether the change's element was its blocker there); the walk
// ranks come from the compiled network.  From these this module rebuilds
// the orders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace ops5 {

struct match_ctx;
struct instantiation;
struct production;
struct net_node;
struct list_cell;

// The walk ranks of a production's entries: of its positive condition
// elements and its negated ones, in compiled order.
struct entry_ranks {
  std::vector<uint32_t> positive, negative;
};

// Worked out again after productions are built.
struct order_state {
  uint32_t builds = ~0u;  // net_state::builds they were worked out for
  std::unordered_map<const net_node*, uint32_t> leaf_rank;
  std::unordered_map<const production*, entry_ranks> ranks;
};

// Every change of the terminals in the change in progress (the pump
// state's deltas) in the compiled network's order: traced at watch level
// 3 and handed to the conflict set.  An addition taken back in the same
// change shows with its removal when the compiled network makes it
// before it takes it back, and not at all otherwise.
void emit_in_order(match_ctx& in);
// Sorts the additions of a change in decreasing dominance, those that tie
// in the conflict set in the compiled network's order; whether some tie.
// seen: their order as seen when they were made (order_seen), some tying
// only if maybe_ties where they were in order.
bool order_ties(match_ctx& in, std::vector<instantiation*>& adds,
                uint8_t seen, bool maybe_ties);
// matches for one production: the memories of its compiled chain.
void list_compiled_memories(match_ctx& in, FILE* stream, production* p);
// matches for the productions of a chain (pointer elements), on the
// write stream.
void list_matches(match_ctx& in, list_cell* productions);

}  // namespace ops5
