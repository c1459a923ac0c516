// The match network: the engine's own network, derived from the compiled
// one (compiler/net.h) production by production, that holds the partial
// matches.
//
// - Alpha memories hold the elements that pass a condition element's
//   tests on the element alone; all condition elements with the same
//   tests (in any order) share one.
// - Beta nodes join: a top node makes a one-element partial match of each
//   element of its alpha memory; a join node extends each partial match
//   of its parent by each element of its alpha memory that passes its
//   join tests; a not node keeps one partial match per partial match of
//   its parent, with the number of elements of its alpha memory that
//   join it, and passes it on while that number is 0.  A negated element
//   is joined as soon as the elements that bind its variables are, in
//   left-hand-side order among the negated ones.  Productions whose
//   chains begin alike, compiled with no working-memory change between
//   them, share those nodes; the last node of a chain lists the
//   productions that end there.
// - A partial match is a parent link and one element; what it holds is
//   read up the chain of parents.  Its children (the partial matches built
//   from it) and the partial matches of an element are linked lists, so
//   a removal finds what goes without joining again.
// - Memories are indexed by the values their children's equality tests
//   compare (the key of an index): a hashed join follows one chain.
//
// Visibility: a production sees only the changes made after it was
// compiled.  Every element records the number of the change that last
// put it in (`pumped`), and a node records the number of the last change
// before it was made (`seen_from`); the node ignores the elements its
// alpha memories hold from before.  Nodes are shared only between
// productions with the same `seen_from`, that is, while their memories
// are still empty.
//
// The order of everything users see (traces, the conflict set's ties,
// matches) is not this network's: match/order.h works it out.
//
// Invariants (checked by match/invariants.cpp):
// - an alpha memory holds exactly the live elements made visible to it
//   (pumped after it was made) that pass its tests, once each, on every
//   index under the hash of the index's key;
// - a node's partial matches are exactly what its definition above
//   makes from its parent's passing partial matches and its alpha
//   memory's visible elements; each is a child of its parent and, with
//   an element, on that element's list; a not node's count is the number
//   of visible elements that join it, and it is on its output indexes
//   exactly when that count is 0;
// - every record comes from the pool and goes back to it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compiler/net.h"
#include "core/free_chain.h"
#include "core/types.h"
#include "match/chains.h"

namespace ops5 {

struct match_ctx;

struct wme;
struct value_cell;
struct production;
struct bnode;
struct alpha_mem;
struct pmatch;
struct acell;
struct instantiation;

// A record on a further index of a memory, beyond the one its record
// embeds.
struct xlink {
  xlink* next;  // chain
  xlink* prev;
  uint32_t hash;
  uint32_t index;  // which index of the memory
  void* owner;     // the pmatch or acell
  xlink* sibling;  // the owner's next xlink; free-list link
};

// A partial match.  A top or join node's own: (parent, element).  A not
// node's: (parent, no element) with its blocking count.
struct pmatch {
  pmatch* parent;
  wme* w;  // null in a not node
  bnode* node;
  pmatch* child;  // first child
  pmatch* sib_next;
  pmatch* sib_prev;
  // Index 0 of the node's memory: its output for a top or join node, its
  // own for a not node.
  pmatch* a_next;
  pmatch* a_prev;
  uint32_t a_hash;
  uint32_t mark;  // 1 + the index of its pending addition in the change, or 0
  union {
    struct {  // top, join: the element's partial matches
      pmatch* w_next;
      pmatch* w_prev;
    };
    struct {  // not: output index 0, while passing
      pmatch* b_next;
      pmatch* b_prev;
    };
  };
  union {
    uint32_t b_hash;  // not: on output index 0
    time_tag tag;     // top, join: its element's time tag, at hand
  };
  uint32_t count;  // not: elements that join it
  // Not: the change that last made it pass after it had been blocked, or
  // that made it on such a change; 0: it passed from its making on.
  // Top, join: the change that made it.
  uint64_t unblocked;
  xlink* extra;  // its further index links
  instantiation* insts;  // the conflict set's members reading it
  uint8_t direct;  // not: the change's element was one of its blockers
  uint8_t dead;    // taken out of the network during the change
};

// An element's place in one alpha memory.
struct acell {
  wme* w;
  alpha_mem* mem;
  acell* w_next;  // the element's next cell; free-list link
  acell* a_next;  // index 0: all cells of the memory
  acell* a_prev;
  acell* k_next;  // index 1, the first keyed one
  acell* k_prev;
  uint32_t k_hash;
  uint32_t a_hash;  // unread: index 0 has no key
  xlink* extra;
};

// An index of a memory: records by the hash of the values at its key's
// positions (an empty key: one chain of all of them).
struct mem_index {
  std::vector<uint8_t> key;  // alpha: fields; beta: (hops, field) pairs
  hash_table table;
  uint32_t users = 0;  // children reading it
};

// The tests of a join or not node on (partial match, element): the
// element's `field` against `bound_field` of the partial match's element
// `hops` parents up from the parent partial match.
struct bjoin_test {
  uint8_t pred;
  uint8_t field;
  uint8_t bound_field;
  uint8_t hops;
  uint8_t ce;  // the condition element that bound the variable
};

namespace bkind {
constexpr uint8_t top = 1, join = 2, not_ = 3;
}

struct bnode {
  uint8_t kind;
  uint16_t depth;    // positive condition elements its partial matches hold
  bnode* parent;     // null for a top node
  alpha_mem* amem;   // its element input
  uint64_t seen_from;
  std::vector<bjoin_test> tests;
  // Equality tests hashed: positions into `tests`.  The element side
  // reads `key_fields` of the element, the partial-match side the
  // parent's index `parent_index` (of output indexes) or, for a not
  // node, its own index 0.
  std::vector<uint8_t> key_fields;
  int32_t parent_index = -1;  // into parent->outs
  int32_t alpha_index = 0;    // into amem->indexes
  std::vector<mem_index> outs;  // what its children read (passing ones)
  mem_index own;                // not: all its partial matches
  std::vector<bnode*> children;
  std::vector<production*> ends;  // productions whose chain ends here
  uint32_t users = 0;             // productions whose chain holds it
  uint32_t count = 0;             // partial matches it holds
  uint32_t ordinal = 0;           // not: its number among the chain's nots
  // A not node whose tests are equalities and at most one <>, made while
  // its memory was empty, holds only the partial matches that pass
  // (`counted`): it reads its parent's through an output index, as a join
  // does, and finds out again, when an element leaves, which of those it
  // joined pass now.  It tells blockers from its memory's cells with the
  // equalities' values, read up to the first blocker; once such a reading
  // runs long it counts them instead (`tallied`) from its memory's counts:
  // the cells with those values (`key_counts`, -1 for all the cells), less
  // those that also have the <> test's value (`except_counts`, -1 for
  // none).
  bool counted = false;
  bool tallied = false;
  int32_t key_counts = -1;
  int32_t except_counts = -1;
  int32_t except_test = -1;  // into tests
  // Counters that profile and network show, cleared by (profile reset):
  // inputs handed to the node (a partial match its parent passes on, an
  // element entering its memory, or leaving it for a not node) and pairs
  // (partial match, element) its tests compared.
  uint64_t activations = 0;
  uint64_t tests_made = 0;
};

// The number of a memory's cells whose values at some fields are each
// value of those fields: one entry per distinct values (equal as `=`
// compares), holding them (counted references).  Open addressing.
constexpr size_t max_count_fields = 4;

struct key_count {
  uint32_t hash;
  uint32_t count;  // 0: a free slot
  value_cell* v[max_count_fields];
};

struct count_table {
  std::vector<uint8_t> fields;
  std::vector<key_count> slots;  // a power of two, or empty
  uint32_t used = 0;
};

struct alpha_mem {
  std::vector<alpha_test> tests;  // canonical order
  std::vector<value_cell*> alternatives;
  std::vector<mem_index> indexes;  // 0: all cells; then keyed ones
  std::vector<count_table> counts;
  std::vector<bnode*> succ;        // nodes it feeds, deeper first
  uint64_t made_at = 0;            // the change count when it was made
  uint32_t count = 0;              // cells
  uint32_t users = 0;              // condition elements reading it
  uint32_t group = 0;              // its dispatch group
  int32_t class_slot = -1;
  uint64_t activations = 0;  // elements that entered it or left it
};

// Alpha memories that test field 0 for equality with one value (a class)
// are grouped by that value; the others are tried on every element.
struct alpha_group {
  value_cell* value = nullptr;  // null: the group of all the others
  std::vector<alpha_mem*> mems;
};

// What a production is in the match network.
struct prod_match {
  production* prod;
  bnode* last;  // its chain's last node
  std::vector<bnode*> chain;  // top first
  // Its condition elements, as the compiled network has them: the node
  // of each positive one (top or join) and of each negated one, in
  // compiled order.
  std::vector<bnode*> positive;
  std::vector<bnode*> negative;
  uint64_t seen_from;
  // Its firings and the time its actions took, for profile.
  uint64_t firings = 0;
  int64_t action_ns = 0;
};

// The records of the changing state (partial matches, cells, further
// links) are blocks of one size from one free list, so that what one kind
// leaves another takes: the list never holds the peak of each kind.
struct pool_block {
  pool_block* next;
};
constexpr size_t pool_block_size = 128;
static_assert(sizeof(pmatch) <= pool_block_size &&
                  sizeof(acell) <= pool_block_size &&
                  sizeof(xlink) <= pool_block_size,
              "every record of the pool fits its block");

// A change of a partial match that a production's terminal sees: it
// passes the production's last node now (code::add) or no longer
// (code::del).  `dead`: an addition taken back in the same change.
struct delta {
  pmatch* t;
  bnode* at;
  uint8_t dir;
  uint8_t dead;
  uint32_t pair;  // a removal: 1 + the index of its addition in the change
};

// A member with the first four tags of its key beside it, so that most
// comparisons while sorting read no member.
struct keyed_member {
  uint64_t top, mid;
  instantiation* i;
};

namespace order_seen {
constexpr uint8_t in_order = 0, out_of_order = 1, unknown = 2;
}

// The change in progress.  In the first phase of an addition the element
// is in its alpha memories but no not node counts it yet; in the second
// the not nodes count it.  In the first phase of a removal the not nodes
// no longer count it (and it is still in its alpha memories); in the
// second its partial matches and cells go.
//
// What starts passing a production's last node becomes an instantiation
// at once (`adds`, placed when the change ends); what stops passing takes
// its members out of the conflict set at once, and is freed.  When the
// order of these changes shows (`keep_pairs`: watch level 3) they are
// gathered as deltas instead, and the partial matches taken out wait in
// the graveyard, whole, until the change ends and they are handed over.
struct pump_state {
  uint64_t count = 0;  // changes sent through the network
  wme* elem = nullptr;
  uint8_t dir = 0;
  bool skip_elem = false;  // not nodes do not count elem
  // An addition taken back in the same change is kept with its removal
  // (for the trace) or dropped with it.
  bool keep_pairs = false;
  std::vector<delta> deltas;
  pmatch* graveyard = nullptr;  // linked through sib_next
  std::vector<alpha_mem*> memories;  // scratch: the element's memories
  std::vector<pmatch*> unblocking;   // scratch of a counted not node
  std::vector<instantiation*> adds;  // null: taken back
  // The additions' order as seen when they were made: each dominates or
  // ties the next (and whether some tie), or some does not; unknown once
  // one is taken back.
  uint8_t adds_order = order_seen::in_order;
  // Scratch of the sort of the additions, kept for the next change (a
  // large one would map and unmap fresh pages each time).
  std::vector<keyed_member> sort_keys, sort_merged;
  bool adds_tie = false;
};

struct network_state {
  // Owned; a node or memory no production reads any more is deleted.
  std::vector<alpha_mem*> alphas;
  std::vector<bnode*> nodes;
  std::vector<bnode*> tops;  // the nodes without a parent
  std::vector<prod_match*> prods;
  std::vector<alpha_group> groups;  // group 0: the memories without a class
  free_chain<pool_block, &pool_block::next> pool;
  free_blocks<32> free_slots;  // index slot arrays of 2^k, linked at slot 0
  uint32_t live_blocks = 0;  // pool blocks in use

  network_state() = default;
  network_state(const network_state&) = delete;
  network_state& operator=(const network_state&) = delete;
  // A fresh state (a program cleared) deletes what this one owned.
  network_state& operator=(network_state&& o) noexcept;
  ~network_state();
};

}  // namespace ops5
