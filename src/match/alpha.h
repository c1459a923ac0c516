// Alpha memories of the match network: which elements pass a condition
// element's tests on the element alone, one memory for every condition
// element with the same tests, and the cells that place an element in
// them.
//
// Invariants: a memory's tests are in canonical order, so two condition
// elements with the same tests in any order find the same memory; every
// memory that tests field 0 for equality with a value is in the group of
// that value's hash, every other in group 0; a cell is on the memory's
// list and on each of its keyed indexes under the hash of its element's
// values at the index's fields.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/net.h"
#include "match/network.h"

namespace ops5 {

struct match_ctx;
struct wme;

// The pool of the match network's changing records.
void* pool_take(match_ctx& in);
void pool_give(match_ctx& in, void* block);

// The memory of a condition element's tests (made, and indexed by the
// groups, when new); it counts one more user.  shape gives the constants
// of its disjunctions.
alpha_mem* alpha_for(match_ctx& in, const ce_shape& ce, const lhs_shape& shape);
// One user fewer; the memory goes with its last one.
void alpha_release(match_ctx& in, alpha_mem* a);
// The index of a memory by the values of fields (made, and filled, when
// new): its position in a->indexes.
int alpha_index_for(match_ctx& in, alpha_mem* a,
                    const std::vector<uint8_t>& fields);

bool alpha_passes(match_ctx& in, const alpha_mem* a, const wme* w);
// The memories an element passes, in no particular order.
void alpha_memories_of(match_ctx& in, const wme* w,
                       std::vector<alpha_mem*>& out);

// The hash of an element's values at an index's fields.
uint32_t element_key(match_ctx& in, const wme* w,
                     const std::vector<uint8_t>& fields);

// The table of a memory counting its cells by their values at fields
// (made, and filled, when new): its position in a->counts.
int alpha_counts_for(match_ctx& in, alpha_mem* a,
                     const std::vector<uint8_t>& fields);
// The cells counted under these values (one per field of the table).
uint32_t count_of(match_ctx& in, const count_table& t,
                  const value_cell* const* values);

// An element into a memory (on its list and every index), and out.
acell* cell_add(match_ctx& in, alpha_mem* a, wme* w);
void cell_remove(match_ctx& in, acell* c);

// The cells of a memory's index under a hash: f(cell) for each, the
// caller comparing the hash (index 0 of a memory with no keyed index:
// the whole list).
template <class F>
void each_cell(const alpha_mem* a, int index, uint32_t h, F f);
// The same up to the first cell for which f is true (that cell, or null).
template <class F>
acell* cells_until(const alpha_mem* a, int index, uint32_t h, F f);

}  // namespace ops5

#include "match/mindex.h"

namespace ops5 {

// The first cell of the list of all, the chain of keyed index k (k >= 1:
// xlinks), walked by the caller.
inline acell* alpha_list(const alpha_mem* a) {
  const hash_table& t = a->indexes[0].table;
  return t.slots ? static_cast<acell*>(t.slots[0]) : nullptr;
}

template <class F>
void each_cell(const alpha_mem* a, int index, uint32_t h, F f) {
  if (index == 0) {
    for (acell* c = alpha_list(a); c; c = c->a_next) f(c);
  } else if (index == 1) {
    for (acell* c = index_chain<acell>(a->indexes[1], h); c; c = c->k_next)
      if (c->k_hash == h) f(c);
  } else {
    for (xlink* x = index_chain<xlink>(a->indexes[static_cast<size_t>(index)], h);
         x; x = x->next)
      if (x->hash == h) f(static_cast<acell*>(x->owner));
  }
}

template <class F>
acell* cells_until(const alpha_mem* a, int index, uint32_t h, F f) {
  if (index == 0) {
    for (acell* c = alpha_list(a); c; c = c->a_next)
      if (f(c)) return c;
  } else if (index == 1) {
    for (acell* c = index_chain<acell>(a->indexes[1], h); c; c = c->k_next)
      if (c->k_hash == h && f(c)) return c;
  } else {
    for (xlink* x = index_chain<xlink>(a->indexes[static_cast<size_t>(index)], h);
         x; x = x->next)
      if (x->hash == h && f(static_cast<acell*>(x->owner)))
        return static_cast<acell*>(x->owner);
  }
  return nullptr;
}

}  // namespace ops5
