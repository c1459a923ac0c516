// Tokens, their element arrays and the memory cells of right memories.
//
// Invariants: a free element array of n slots keeps its free-list link in
// slot 0; free tokens and free memory cells are linked through `link`;
// a token's slots refer to elements without holding references.
#include "match/tokens.h"

#include <cassert>

#include "core/area.h"
#include "core/hash.h"
#include "core/output.h"
#include "match/context.h"
#include "match/wm.h"

namespace ops5 {

namespace {

// An array for n elements has n + 1 slots, since elements are numbered from 1: a token of 8 takes
// 9 pointers. The free list is chosen by n, so token_free must give the array back under the same
// count.
wme** take_elems(match_ctx& in, int n) {
  const size_t bytes = sizeof(wme*) * static_cast<size_t>(n + 1);
  if (void* a = in.tokens.free_arrays.take(n, bytes, 0)) {
    // After the take, the head is the array that the next call for this size will get.
    if (void* next = in.tokens.free_arrays.heads[n])
      __builtin_prefetch(next, 1);
    return static_cast<wme**>(a);
  }
  return static_cast<wme**>(area_alloc(in, bytes));
}

// Gives a token with empty sums and no links; slots 1 to count are left unset, so the caller must
// fill them and then set tag_sum and id_hash to match.
token* new_token(match_ctx& in, uint8_t direction, int count) {
  tokens_state& s = in.tokens;
  token* t = s.free.take();
  if (t) {
    // Tokens come in runs: have the next record and array on their way.
    if (s.free.head) __builtin_prefetch(s.free.head, 1);
  } else
    t = area_new<token>(in);
  t->direction = direction;
  t->count = static_cast<uint8_t>(count);
  t->match_count = 0;
  t->tag_sum = 0;
  t->id_hash = hash_seed;
  t->key_hash = 0;
  // Seven elements still fit in the record, in inline slots 1 to 7; the eighth needs a separate
  // array.
  t->elems = count < inline_elems ? t->inline_array : take_elems(in, count);
  // A recycled array still has its free-list link in this slot.
  t->elems[0] = nullptr;
  t->link = t->prev = t->id_next = t->key_next = t->key_prev = nullptr;
  t->parent = t->children = t->lnext = t->lprev = t->rnext = t->rprev = nullptr;
  t->rparent = nullptr;
  t->share = nullptr;
  return t;
}

}  // namespace

// The hash takes one step from the seed, just as token_extend goes on from it, so a token gets the
// same id_hash however it was built up.
token* token_of(match_ctx& in, uint8_t direction, wme* w) {
  token* t = new_token(in, direction, 1);
  t->tag_sum = static_cast<uint32_t>(w->tag);
  t->id_hash = hash_step(hash_seed, static_cast<uint32_t>(w->tag));
  t->elems[1] = w;
  return t;
}

// Leaves t untouched and carries its sums one step on: extending tag 3 by tag 7 gives tag_sum 10
// and a hash stepped over 3, then 7.
token* token_extend(match_ctx& in, uint8_t direction, const token* t, wme* w) {
  if (t->count >= max_elements) {
    fatal(in, ">>> erro limite: token com mais de 255 elementos\n", 1);
  }
  token* u = new_token(in, direction, t->count + 1);
  for (int i = 1; i <= t->count; ++i) u->elems[i] = t->elems[i];
  u->elems[u->count] = w;
  u->tag_sum = t->tag_sum + static_cast<uint32_t>(w->tag);
  u->id_hash = hash_step(t->id_hash, static_cast<uint32_t>(w->tag));
  return u;
}

// Copies the elements and their sums only; match_count, key_hash and the memory links start
// afresh, so the copy belongs to no memory.
token* token_copy(match_ctx& in, uint8_t direction, const token* t) {
  token* u = new_token(in, direction, t->count);
  for (int i = 1; i <= t->count; ++i) u->elems[i] = t->elems[i];
  u->tag_sum = t->tag_sum;
  u->id_hash = t->id_hash;
  return u;
}

bool token_equal(const token* t, const token* u) {
  // Cheap rejections first. The sum alone cannot tell tags 3, 7 from 7, 3, and hashes may collide,
  // so the slots decide in the end.
  if (t->tag_sum != u->tag_sum || t->id_hash != u->id_hash ||
      t->count != u->count)
    return false;
  if (t == u) return true;
  for (int i = 1; i <= t->count; ++i)
    if (t->elems[i] != u->elems[i] && t->elems[i]->tag != u->elems[i]->tag)
      return false;
  return true;
}

// Neither unlinks the token nor releases its elements: the caller must have taken it off every
// chain first.
void token_free(match_ctx& in, token* t) {
  if (!t) return;
  assert(t->count >= 1 && t->count <= max_elements);
  tokens_state& s = in.tokens;
  if (t->elems != t->inline_array) {
    s.free_arrays.give(t->count, t->elems, 0);
  }
  t->elems = nullptr;
  s.free.give(t);
}

// Takes over t, which must be a record apart from the list, and returns the list's head, which
// changes when the first token is the one removed.
token* not_memory_remove(match_ctx& in, token* list, token* t, token** output) {
  token** at = &list;
  while (*at && !token_equal(*at, t)) at = &(*at)->link;
  token* found = *at;
  if (!found) {
    token_free(in, t);
    return list;
  }
  *at = found->link;
  // A count of zero means no right element was blocking the stored token, so its deletion has to
  // travel on.
  if (found->match_count == 0) {
    t->direction = code::del;
    *output = token_push(*output, t);
  } else {
    token_free(in, t);
  }
  token_free(in, found);
  return list;
}

void print_token(match_ctx&, FILE* stream, const token* t) {
  fputs("(", stream);
  if (t)
    for (int i = 1; i <= t->count; ++i)
      fprintf(stream, i > 1 ? " %d" : "%d", t->elems[i]->tag);
  fputs(")\n", stream);
}

// Prints from the newest token to the oldest, as the list is linked.
void print_token_list(match_ctx& in, FILE* stream, const token* list) {
  if (!list) {
    fputs("NULL\n", stream);
    return;
  }
  for (; list; list = list->link) print_token(in, stream, list);
}

// Leaves values unset, so they must be filled before a join test reads them.
mem_cell* new_mem_cell(match_ctx& in, wme* w, mem_cell* link) {
  tokens_state& s = in.tokens;
  mem_cell* c = s.free_cells.take();
  if (!c) c = area_new<mem_cell>(in);
  c->elem = w;
  c->link = link;
  c->prev = c->id_next = c->key_next = c->key_prev = nullptr;
  c->children = nullptr;
  c->key_hash = 0;
  return c;
}

mem_cell* right_memory_add(match_ctx& in, mem_cell* list, wme* w) {
  return new_mem_cell(in, w, list);
}

// Reads the tag through each cell's element, so the elements must not have been released yet. Only
// `link` is mended, not the other chains.
mem_cell* right_memory_delete(match_ctx& in, mem_cell* list, const wme* w,
                              bool* found) {
  mem_cell** at = &list;
  while (*at && (*at)->elem->tag != w->tag) at = &(*at)->link;
  if (found) *found = *at != nullptr;
  if (*at) {
    mem_cell* c = *at;
    *at = c->link;
    in.tokens.free_cells.give(c);
  }
  return list;
}

void free_mem_cells(match_ctx& in, mem_cell* list) {
  while (list) {
    // Read before the give, which reuses `link` for the free list.
    mem_cell* next = list->link;
    in.tokens.free_cells.give(list);
    list = next;
  }
}

void print_right_memory(match_ctx&, FILE* stream, const mem_cell* list) {
  fputs("(", stream);
  for (const mem_cell* c = list; c; c = c->link)
    fprintf(stream, c == list ? "%d" : " %d", c->elem->tag);
  fputs(")\n", stream);
}

}  // namespace ops5
