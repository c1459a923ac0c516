// Node memories: lists newest first, identity chains for deletion and
// join-value chains for the joins of keyed nodes.
#include "match/memories.h"

#include <cstring>

#include "compiler/net.h"
#include "core/area.h"
#include "core/hash.h"
#include "core/values.h"
#include "match/chains.h"
#include "match/context.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5 {

// Keeps the tokens and elements stored at join, not and production nodes, and finds them again by
// time tags or by join values. index_node gives a node the record its hash tables hang from;
// store_token and store_element link into the lists and tables, and the unlink and take functions
// undo exactly that. token_key and element_key must hash alike, or equal join values would not
// meet. Not nodes without equality keys can share one count among tokens through count_share
// records. Slot arrays, shares and indexes go back to free lists in in.memories for reuse.
void** take_slot_array(match_ctx& in, uint8_t log2) {
  memories_state& s = in.memories;
  size_t n = size_t{1} << log2;
  void** a = static_cast<void**>(s.free_slots.take(log2, n * sizeof(void*), 0));
  if (!a) a = static_cast<void**>(area_alloc(in, n * sizeof(void*)));
  // A reused array may still hold old chain heads, and an empty slot must read as null, so both
  // sources are cleared.
  std::memset(a, 0, n * sizeof(void*));
  return a;
}

// log2 must be the one the array was taken with, since the free list hands arrays out again by
// that size.
void give_slot_array(match_ctx& in, void** slots, uint8_t log2) {
  in.memories.free_slots.give(log2, slots, 0);
}

namespace {

// Identity chains are singly linked (a removal walks its short chain);
// join-value chains, which may be long, doubly.
template <class R, class Hash>
void push_id(match_ctx& in, hash_table& t, R* r, uint32_t h, Hash hash) {
  table_push<R, &R::id_next, nullptr>(in, t, r, h, hash);
}
template <class R>
void unlink_id(hash_table& t, R* r, uint32_t h) {
  table_unlink<R, &R::id_next, nullptr>(t, r, h);
}
template <class R>
void push_key(match_ctx& in, hash_table& t, R* r) {
  table_push<R, &R::key_next, &R::key_prev>(
      in, t, r, r->key_hash, [](const R* x) { return x->key_hash; });
}
template <class R>
void unlink_key(hash_table& t, R* r) {
  // The chain is found through the stored key_hash, so that field must not change while the record
  // is in a table.
  table_unlink<R, &R::key_next, &R::key_prev>(t, r, r->key_hash);
}

uint32_t token_id(const token* t) {
  return t->id_hash;
}
uint32_t tag_hash(const wme* w) {
  return hash_mix(static_cast<uint32_t>(w->tag));
}
uint32_t cell_id(const mem_cell* c) {
  return tag_hash(c->elem);
}

bool has_memories(const net_node* n) {
  return n->kind == node::join || n->kind == node::not_ ||
         n->kind == node::prod;
}

// Skips the run of join_test nodes behind j; null when nothing follows them.
net_node* after_tests(const net_node* j) {
  net_node* n = j->next;
  while (n && n->kind == node::join_test) n = n->next;
  return n;
}

// The rotation makes the result depend on order, so both sides of a join must feed their values in
// the same sequence.
inline uint32_t key_step(uint32_t h, uint32_t v) {
  return ((h << 5 | h >> 27) ^ v) * 0x9e3779b1U;
}
// Slots are picked by the low bits (h & mask); this folds high bits into them.
inline uint32_t key_end(uint32_t h) {
  return h ^ (h >> 15);
}

// The distinct slots a not node's tests read, ascending.  Counts are
// shared only when every test reads a slot of 1 or more.
void share_slots_of(const net_node* n, node_index* x) {
  // Tells a node without tests, where share_count 0 puts all tokens in one share, from one whose
  // tests rule sharing out, where it is 0 as well.
  x->untested = !n->next || n->next->kind != node::join_test;
  bool used[max_elements + 1] = {};
  for (const net_node* t = n->next; t && t->kind == node::join_test;
       t = t->next) {
    if (t->count < 1) return;
    used[t->count] = true;
  }
  // Tests reading slots 3, 1 and 3 give share_slots 1, 3 and a share_count of 2. With more than
  // max_share_slots distinct slots the count stays 0.
  int k = 0;
  for (int s = 1; s <= max_elements; ++s)
    if (used[s]) {
      if (k == max_share_slots) return;
      x->share_slots[k++] = static_cast<uint8_t>(s);
    }
  x->share_count = static_cast<uint8_t>(k);
}

uint32_t share_hash(const node_index* x, const token* t) {
  uint32_t h = hash_seed;
  for (int k = 0; k < x->share_count; ++k)
    h = key_step(h, static_cast<uint32_t>(t->elems[x->share_slots[k]]->tag));
  return key_end(h);
}

// Different tags can give the same hash, so the tags themselves decide.
bool same_share(const count_share* s, const node_index* x, const token* t) {
  for (int k = 0; k < x->share_count; ++k)
    if (s->tags[k] != t->elems[x->share_slots[k]]->tag) return false;
  return true;
}

void free_share(match_ctx& in, count_share* s) {
  in.memories.free_shares.give(s);
}

// Drops the shares left without tokens.
void drop_idle(match_ctx& in, node_index* x) {
  // The list is detached first and each successor read before its share is freed. A share that has
  // gained tokens since it fell idle only leaves the list.
  count_share* s = x->idle;
  x->idle = nullptr;
  while (s) {
    count_share* next = s->idle_next;
    s->idle = false;
    if (s->members == 0) {
      table_unlink<count_share, &count_share::next, nullptr>(x->shares, s,
                                                             s->hash);
      free_share(in, s);
    }
    s = next;
  }
}

}  // namespace

// Returns a reference, so that callers can replace the head of whichever list the node kind uses.
token*& token_list(net_node* n) {
  return n->kind == node::prod ? n->insts : n->left_mem;
}

void next_epoch(match_ctx& in) {
  memories_state& m = in.memories;
  const int64_t firing = in.eval.running ? in.history.firing_count : -1;
  // Calls within one running firing share an epoch: two calls in firing 7 raise it at most once.
  // Outside a run firing is -1, and each call starts a new one.
  if (firing < 0 || firing != m.epoch_firing) ++m.epoch;
  m.epoch_firing = firing;
}

// Sets *hash even when it returns null, so a following add_share need not compute it again.
count_share* find_share(node_index* x, const token* t, uint32_t* hash) {
  const uint32_t h = share_hash(x, t);
  *hash = h;
  if (!x->shares.slots) return nullptr;
  for (count_share* s =
           static_cast<count_share*>(x->shares.slots[h & x->shares.mask]);
       s; s = s->next)
    if (s->hash == h && same_share(s, x, t)) return s;
  return nullptr;
}

// Does not look for an equal share, so find_share must have failed first. The token is not
// attached: t->share and the member count are left alone.
count_share* add_share(match_ctx& in, node_index* x, const token* t,
                       uint32_t hash, uint32_t count) {
  count_share* s = in.memories.free_shares.take();
  if (!s) s = area_new<count_share>(in);
  *s = count_share{};
  s->hash = hash;
  s->count = count;
  for (int k = 0; k < x->share_count; ++k)
    s->tags[k] = t->elems[x->share_slots[k]]->tag;
  table_push<count_share, &count_share::next, nullptr>(
      in, x->shares, s, hash, [](const count_share* c) { return c->hash; });
  return s;
}

// The last token to leave does not free the share but puts it on the idle list, where find_share
// can still find it with its count.
void leave_share(match_ctx& in, node_index* x, token* t) {
  count_share* s = t->share;
  t->share = nullptr;
  if (!s || s->members > 1) {
    if (s) --s->members;
    return;
  }
  // The shares left idle by an earlier firing go first (s still has its
  // token, so it stays).
  if (x->idle_epoch != in.memories.epoch) {
    drop_idle(in, x);
    x->idle_epoch = in.memories.epoch;
  }
  s->members = 0;
  // A share may be joined again and left again while still on the idle list; the flag keeps it
  // from being linked twice, which would corrupt the list.
  if (!s->idle) {
    s->idle = true;
    s->idle_next = x->idle;
    x->idle = s;
  }
}

// Drops idle shares whatever their epoch, so that find_share cannot return an idle count taken
// before the change.
void element_memory_changed(match_ctx& in, node_index* x) {
  drop_idle(in, x);
}

// Safe to call repeatedly: an existing index is returned as it is. The result is null for a
// retired node without one and for kinds that have no memories.
node_index* index_node(match_ctx& in, net_node* n) {
  if (n->ix || n->retired || !has_memories(n)) return n->ix;
  memories_state& s = in.memories;
  node_index* x = s.free_indexes.take();
  if (!x) x = area_new<node_index>(in);
  *x = node_index{};
  // Equalities only, and only when every test of the node has a
  // predicate the comparison knows: a node that would stop the program
  // at its first comparison must reach that comparison as before.
  if (n->kind != node::prod) {
    x->out = after_tests(n);
    bool usable = true;
    for (const net_node* t = n->next; t && t->kind == node::join_test;
         t = t->next)
      if (t->pred < code::eq || t->pred > code::same_type) usable = false;
    // Equalities beyond max_join_keys are left out of the key, so an equal key narrows the
    // candidates but does not prove that all tests pass.
    for (const net_node* t = n->next; usable && t && t->kind == node::join_test;
         t = t->next)
      if (t->pred == code::eq && x->key_count < max_join_keys)
        x->keys[x->key_count++] = join_key{t->count, t->bound_field, t->field};
    // A keyed not node counts along one short chain: sharing costs it more
    // than it saves.
    if (n->kind == node::not_ && !x->key_count) share_slots_of(n, x);
  }
  n->ix = x;
  return x;
}

void store_token(match_ctx& in, net_node* n, token* t, uint32_t key,
                 bool identity) {
  node_index* x = node_index_of(in, n);
  token*& head = token_list(n);
  t->prev = nullptr;
  t->link = head;
  if (head) head->prev = t;
  head = t;
  ++x->left_count;
  // The flag belongs to the node, not the token: once set, later tokens are chained even when
  // identity is false, and unlink_token goes by it too.
  if (identity) x->by_identity = true;
  if (x->by_identity) push_id(in, x->ids, t, t->id_hash, token_id);
  if (x->key_count) {
    // Kept even before the key chains exist, because prepare_left_walk builds them later from
    // these stored hashes.
    t->key_hash = key;
    if (x->left_keyed) push_key(in, x->left_keys, t);
  }
}

// Needs n->ix, and takes the token out of the list and the tables in use without freeing it.
void unlink_token(net_node* n, token* t) {
  node_index* x = n->ix;
  --x->left_count;
  if (x->by_identity) unlink_id(x->ids, t, t->id_hash);
  if (x->left_keyed) unlink_key(x->left_keys, t);
  token*& head = token_list(n);
  if (t->prev)
    t->prev->link = t->link;
  else
    head = t->link;
  if (t->link) t->link->prev = t->prev;
  t->link = t->prev = nullptr;
}

// True when the join may follow the key chains, false when it must walk the whole list.
bool prepare_left_walk(match_ctx& in, net_node* j, node_index* x) {
  if (!x->key_count || x->left_keyed) return x->key_count != 0;
  // A short walk costs less than chains kept up to date.
  if (x->left_count < 16 || ++x->long_walks < 2) return false;
  // Oldest first, so that every chain ends newest first.
  token* t = j->left_mem;
  while (t && t->link) t = t->link;
  for (; t; t = t->prev) push_key(in, x->left_keys, t);
  x->left_keyed = true;
  return true;
}

token* take_element_token(net_node* n, const wme* w) {
  node_index* x = n->ix;
  if (!x || !x->ids.slots) return nullptr;
  // A token of one element has the hash of a single step from hash_seed, so it can be found from
  // the tag alone. The caller receives it unlinked but not freed.
  const uint32_t h = hash_step(hash_seed, static_cast<uint32_t>(w->tag));
  token* s = static_cast<token*>(x->ids.slots[h & x->ids.mask]);
  while (s && !(s->count == 1 && s->elems[1]->tag == w->tag)) s = s->id_next;
  if (s) unlink_token(n, s);
  return s;
}

const token* find_token(match_ctx& in, net_node* n, const token* t) {
  node_index* x = node_index_of(in, n);
  if (!x) return nullptr;
  // The first lookup chains the tokens stored so far, oldest first like prepare_left_walk; from
  // then on store_token keeps the chains up to date.
  if (!x->by_identity) {
    token* s = token_list(n);
    while (s && s->link) s = s->link;
    for (; s; s = s->prev) push_id(in, x->ids, s, s->id_hash, token_id);
    x->by_identity = true;
  }
  const token* s = table_head<token>(x->ids, t->id_hash);
  while (s && !token_equal(s, t)) s = s->id_next;
  return s;
}

mem_cell* store_element(match_ctx& in, net_node* j, wme* w, uint32_t key) {
  node_index* x = node_index_of(in, j);
  mem_cell* c = new_mem_cell(in, w, j->right_mem);
  if (j->right_mem) j->right_mem->prev = c;
  j->right_mem = c;
  // Copies the fields read by the first cell_values tests, in test order; a field the element
  // lacks becomes the nil cell.
  int i = 0;
  for (const net_node* t = j->next;
       i < cell_values && t && t->kind == node::join_test; t = t->next)
    c->values[i++] = field_or_nil(w, t->field, in.values.nil_cell);
  push_id(in, x->right_ids, c, tag_hash(w), cell_id);
  // Unlike the tokens, elements are chained by key from the first one on, so take_element needs
  // only key_count to know they are there.
  if (x->key_count) {
    c->key_hash = key;
    push_key(in, x->right_keys, c);
  }
  return c;
}

// Matches by time tag rather than by address, and hands the cell over unlinked but not freed; null
// when the node does not hold the element.
mem_cell* take_element(net_node* j, const wme* w) {
  node_index* x = j->ix;
  if (!x || !x->right_ids.slots) return nullptr;
  const uint32_t h = tag_hash(w);
  mem_cell* c =
      static_cast<mem_cell*>(x->right_ids.slots[h & x->right_ids.mask]);
  while (c && c->elem->tag != w->tag) c = c->id_next;
  if (!c) return nullptr;
  unlink_id(x->right_ids, c, h);
  if (x->key_count) unlink_key(x->right_keys, c);
  if (c->prev)
    c->prev->link = c->link;
  else
    j->right_mem = c->link;
  if (c->link) c->link->prev = c->prev;
  c->link = c->prev = nullptr;
  return c;
}

uint32_t token_key(const match_ctx& in, const node_index* x, const token* t) {
  uint32_t h = hash_seed;
  value_cell* nil = in.values.nil_cell;
  for (int i = 0; i < x->key_count; ++i) {
    const join_key& k = x->keys[i];
    // A slot the token lacks fails the test whatever the key says.
    uint32_t v =
        k.ce >= 1 && k.ce <= t->count
            ? value_hash(field_or_nil(t->elems[k.ce], k.bound_field, nil))
            : 0;
    h = key_step(h, v);
  }
  return key_end(h);
}

// The counterpart of token_key. For a key with ce 2, bound_field 3 and field 5, token_key hashes
// field 3 of the token's second element and this hashes field 5 of w, at the same step.
uint32_t element_key(const match_ctx& in, const node_index* x, const wme* w) {
  uint32_t h = hash_seed;
  value_cell* nil = in.values.nil_cell;
  for (int i = 0; i < x->key_count; ++i)
    h = key_step(h, value_hash(field_or_nil(w, x->keys[i].field, nil)));
  return key_end(h);
}

void release_memories(match_ctx& in, net_node* n) {
  if (!has_memories(n)) return;
  token*& head = token_list(n);
  // Tokens are freed without being unlinked, since the tables that chain them are released below.
  for (token* t = head; t;) {
    token* next = t->link;
    token_free(in, t);
    t = next;
  }
  head = nullptr;
  if (n->kind != node::prod) {
    free_mem_cells(in, n->right_mem);
    n->right_mem = nullptr;
  }
  if (node_index* x = n->ix) {
    // The shares are handed back while the table can still reach them. mask is the last slot's
    // number, hence the inclusive bound.
    if (x->shares.slots)
      for (uint32_t i = 0; i <= x->shares.mask; ++i)
        for (auto* c = static_cast<count_share*>(x->shares.slots[i]); c;) {
          count_share* next = c->next;
          free_share(in, c);
          c = next;
        }
    release_table(in, x->shares);
    release_table(in, x->ids);
    release_table(in, x->right_ids);
    release_table(in, x->left_keys);
    release_table(in, x->right_keys);
    in.memories.free_indexes.give(x);
    // Without this, index_node would return the record just given back for reuse.
    n->ix = nullptr;
  }
}

}  // namespace ops5
