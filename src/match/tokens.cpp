// Tokens, their element arrays and the cells of element lists.
//
// Invariants: a free element array of n slots keeps its free-list link in
// slot 0; free tokens and free cells are linked through `link`; a token's
// slots refer to elements without holding references.
#include "match/tokens.h"

#include <cassert>

#include "core/area.h"
#include "core/hash.h"
#include "match/context.h"
#include "match/wm.h"

namespace ops5 {

namespace {

// Gets n + 1 slots because elements are numbered from 1. The free lists are keyed by n, so the
// array must go back under the same n it was taken with.
wme** take_elems(match_ctx& in, int n) {
  const size_t bytes = sizeof(wme*) * static_cast<size_t>(n + 1);
  if (void* a = in.tokens.free_arrays.take(n, bytes, 0))
    return static_cast<wme**>(a);
  return static_cast<wme**>(area_alloc(in, bytes));
}

// Slots 1..count are left unset for the caller to fill. tag_sum and id_hash start at the values of
// an empty sequence, ready to be folded over the tags.
token* new_token(match_ctx& in, uint8_t direction, int count) {
  tokens_state& s = in.tokens;
  token* t = s.free.take();
  if (!t) t = area_new<token>(in);
  t->direction = direction;
  t->count = static_cast<uint8_t>(count);
  t->tag_sum = 0;
  t->id_hash = hash_seed;
  // Slot 0 counts against the inline space: 7 elements fill slots 0..7 of the record, while 8 need
  // 9 slots and so a separate array.
  t->elems = count < inline_elems ? t->inline_array : take_elems(in, count);
  // A reused array still has its free-list link here.
  t->elems[0] = nullptr;
  t->link = nullptr;
  return t;
}

}  // namespace

token* token_of(match_ctx& in, uint8_t direction, wme* w) {
  wme* elems[2] = {nullptr, w};
  return token_from(in, direction, elems, 1);
}

token* token_extend(match_ctx& in, uint8_t direction, const token* t, wme* w) {
  // The compiler refuses a production of more elements than a token holds.
  assert(t->count < max_elements);
  token* u = new_token(in, direction, t->count + 1);
  for (int i = 1; i <= t->count; ++i) u->elems[i] = t->elems[i];
  u->elems[u->count] = w;
  u->tag_sum = t->tag_sum + static_cast<uint32_t>(w->tag);
  // The hash is folded in slot order, so one more step on t's hash gives what token_from would
  // compute over the whole longer sequence.
  u->id_hash = hash_step(t->id_hash, static_cast<uint32_t>(w->tag));
  return u;
}

token* token_copy(match_ctx& in, uint8_t direction, const token* t) {
  token* u = new_token(in, direction, t->count);
  for (int i = 1; i <= t->count; ++i) u->elems[i] = t->elems[i];
  u->tag_sum = t->tag_sum;
  u->id_hash = t->id_hash;
  return u;
}

token* token_from(match_ctx& in, uint8_t direction, wme* const* elems, int n) {
  assert(n >= 1 && n <= max_elements);
  token* u = new_token(in, direction, n);
  for (int i = 1; i <= n; ++i) {
    u->elems[i] = elems[i];
    u->tag_sum += static_cast<uint32_t>(elems[i]->tag);
    u->id_hash = hash_step(u->id_hash, static_cast<uint32_t>(elems[i]->tag));
  }
  return u;
}

// Sum, hash and count reject most unequal tokens cheaply, but they can collide, so the slots
// decide. Different records with the same time tag count as equal.
bool token_equal(const token* t, const token* u) {
  if (t->tag_sum != u->tag_sum || t->id_hash != u->id_hash ||
      t->count != u->count)
    return false;
  if (t == u) return true;
  for (int i = 1; i <= t->count; ++i)
    if (t->elems[i] != u->elems[i] && t->elems[i]->tag != u->elems[i]->tag)
      return false;
  return true;
}

void token_free(match_ctx& in, token* t) {
  if (!t) return;
  assert(t->elems);  // not freed already
  assert(t->count >= 1 && t->count <= max_elements);
  tokens_state& s = in.tokens;
  // The count picks the free list, so it must not have changed since new_token.
  if (t->elems != t->inline_array) {
    s.free_arrays.give(t->count, t->elems, 0);
  }
  // The null marks the record as freed, which the assert above relies on.
  t->elems = nullptr;
  s.free.give(t);
}

void print_tags(FILE* stream, const wme* const* elems, int n) {
  fputs("(", stream);
  // Tags 4 and 9 print as "(4 9)"; n = 0 gives "()".
  for (int i = 1; i <= n; ++i)
    fprintf(stream, i > 1 ? " %d" : "%d", elems[i]->tag);
  fputs(")\n", stream);
}

void print_token(match_ctx&, FILE* stream, const token* t) {
  if (t)
    print_tags(stream, t->elems, t->count);
  else
    fputs("()\n", stream);
}

// The new cell goes in front of link, so the caller must keep the result as the list's head.
mem_cell* new_mem_cell(match_ctx& in, wme* w, mem_cell* link) {
  tokens_state& s = in.tokens;
  mem_cell* c = s.free_cells.take();
  if (!c) c = area_new<mem_cell>(in);
  c->elem = w;
  c->link = link;
  return c;
}

void free_mem_cells(match_ctx& in, mem_cell* list) {
  while (list) {
    // Read before the cell is given back, since the free list reuses link.
    mem_cell* next = list->link;
    in.tokens.free_cells.give(list);
    list = next;
  }
}

}  // namespace ops5
