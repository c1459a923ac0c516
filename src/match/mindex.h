// The indexes of the match network's memories (match/network.h): chains
// of records under the hash of their key, linked through links the
// records embed (or their xlinks).  An index with an empty key is one
// chain of all its records.
//
// Invariants: a record is on an index under the hash it was pushed with
// (kept in the record); a hashed index grows (match/chains.h) once it holds
// more records than slots; an unhashed one keeps its single slot.
#pragma once

#include <cstdint>

#include "core/hash.h"
#include "core/values.h"
#include "match/chains.h"
#include "match/network.h"

namespace ops5 {

struct match_ctx;

template <class R, R* R::*Next, R* R::*Prev, uint32_t R::*Hash>
void index_push(match_ctx& in, mem_index& x, R* r, uint32_t h) {
  r->*Hash = h;
  hash_table& t = x.table;
  if (x.key.empty()) {
    if (!t.slots) {
      t.slots = take_slot_array(in, 0);
      t.mask = 0;
      t.log2 = 0;
    }
    void*& head = t.slots[0];
    R* old = static_cast<R*>(head);
    r->*Next = old;
    r->*Prev = nullptr;
    if (old) old->*Prev = r;
    head = r;
    ++t.count;
    return;
  }
  table_push<R, Next, Prev>(in, t, r, h, [](const R* q) { return q->*Hash; });
}

template <class R, R* R::*Next, R* R::*Prev, uint32_t R::*Hash>
void index_unlink(mem_index& x, R* r) {
  table_unlink<R, Next, Prev>(x.table, r, x.key.empty() ? 0 : r->*Hash);
}

// The first record of the chain a hash leads to (records of other hashes
// may follow on a hashed index: compare their hash).
template <class R>
R* index_chain(const mem_index& x, uint32_t h) {
  const hash_table& t = x.table;
  if (!t.slots) return nullptr;
  return static_cast<R*>(t.slots[x.key.empty() ? 0 : (h & t.mask)]);
}

inline uint32_t key_step(uint32_t h, uint32_t v) {
  return ((h << 5 | h >> 27) ^ v) * 0x9e3779b1U;
}
// Values of one kind differ mostly in their high bits (a small integer's
// float bits): the end mixes them into all bits, which the slots read.
inline uint32_t key_end(uint32_t h) {
  return hash_mix(h);
}
inline uint32_t key_hash_of(const value_cell* const* values, size_t n) {
  uint32_t h = hash_seed;
  for (size_t i = 0; i < n; ++i) h = key_step(h, value_hash(values[i]));
  return key_end(h);
}

}  // namespace ops5
