// Chained hash tables over links kept in the records themselves (node
// memories, the conflict set's member index).
//
// Invariants: push puts a record at the head of its chain, so a chain
// holds its records newest first; a table grows once it holds more
// records than slots, by doubling while small and by four times from
// 2^grow_by_four slots on (a large table's records are moved less often;
// each move of a record is a cache miss), and the records of old slot i,
// taken in chain order and appended, go to new slots i + k * old size, so
// every chain keeps its order.  Slot arrays come from the main area and
// are recycled by size (free_slots of network_state).
#pragma once

#include <cstdint>

#include "core/types.h"

namespace ops5 {

struct match_ctx;

struct hash_table {
  void** slots = nullptr;  // null until the first record
  uint32_t mask = 0;
  uint32_t count = 0;
  uint8_t log2 = 0;
};

// Slot arrays of 2^log2 null pointers.
void** take_slot_array(match_ctx& in, uint8_t log2);
void give_slot_array(match_ctx& in, void** slots, uint8_t log2);

inline void release_table(match_ctx& in, hash_table& t) {
  if (t.slots) give_slot_array(in, t.slots, t.log2);
  t = hash_table{};
}

template <class R>
R* table_head(const hash_table& t, uint32_t h) {
  return t.slots ? static_cast<R*>(t.slots[h & t.mask]) : nullptr;
}

// Chains linked through Next, and backwards through Prev unless it is
// null; hash(r) gives back the hash each record was pushed with.
constexpr uint8_t grow_by_four = 12;

template <class R, R* R::*Next, R* R::*Prev, class Hash>
void table_grow(match_ctx& in, hash_table& t, Hash hash) {
  hash_table g;
  const int step = t.slots && t.log2 >= grow_by_four ? 2 : 1;
  g.log2 = static_cast<uint8_t>(t.slots ? t.log2 + step : 3);
  g.slots = take_slot_array(in, g.log2);
  g.mask = (uint32_t{1} << g.log2) - 1;
  g.count = t.count;
  for (uint32_t i = 0; t.slots && i <= t.mask; ++i) {
    R* tails[4] = {nullptr, nullptr, nullptr, nullptr};
    for (R* r = static_cast<R*>(t.slots[i]); r;) {
      R* next = r->*Next;
      uint32_t to = hash(r) & g.mask;
      R*& tail = tails[to >> t.log2];  // to is i + k * old size
      r->*Next = nullptr;
      if constexpr (Prev != nullptr) r->*Prev = tail;
      if (tail)
        tail->*Next = r;
      else
        g.slots[to] = r;
      tail = r;
      r = next;
    }
  }
  release_table(in, t);
  t = g;
}

template <class R, R* R::*Next, R* R::*Prev, class Hash>
void table_push(match_ctx& in, hash_table& t, R* r, uint32_t h, Hash hash) {
  if (!t.slots || t.count > t.mask) table_grow<R, Next, Prev>(in, t, hash);
  void*& head = t.slots[h & t.mask];
  R* old = static_cast<R*>(head);
  r->*Next = old;
  if constexpr (Prev != nullptr) {
    r->*Prev = nullptr;
    if (old) old->*Prev = r;
  }
  head = r;
  ++t.count;
}

// Takes r out of its chain: at once with Prev, else along the chain.
template <class R, R* R::*Next, R* R::*Prev>
void table_unlink(hash_table& t, R* r, uint32_t h) {
  void*& head = t.slots[h & t.mask];
  if constexpr (Prev != nullptr) {
    if (r->*Prev)
      (r->*Prev)->*Next = r->*Next;
    else
      head = r->*Next;
    if (r->*Next) (r->*Next)->*Prev = r->*Prev;
    r->*Prev = nullptr;
  } else if (head == r) {
    head = r->*Next;
  } else {
    R* p = static_cast<R*>(head);
    while (p->*Next != r) p = p->*Next;
    p->*Next = r->*Next;
  }
  r->*Next = nullptr;
  --t.count;
}

}  // namespace ops5
