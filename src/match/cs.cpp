// Conflict set and strategies.
//
// Invariants: the set is a list in non-increasing order of `dominates`;
// a new member goes before every member it ties with, so among equals the
// most recently inserted fires first; a member's recency key is fixed by
// the strategy in force when it was made.  Members are found by their
// production's name and token equality, never by address.
//
// `dominates` compares (recency key, specificity) lexicographically, so it
// orders the members totally up to ties whatever strategy made each key;
// with the insertion number breaking ties the list is the in-order walk
// of a search tree on (dominance, newer first).  The tree is a treap (a
// heap on random priorities), so placing and taking out cost a logarithm;
// the member index (production name and token identity to the members)
// finds the member a removal names.
#include "match/cs.h"

#include <cassert>
#include <cstring>

#include "compiler/productions.h"
#include "core/area.h"
#include "core/hash.h"
#include "core/symbols.h"
#include "match/chains.h"
#include "match/context.h"
#include "match/tokens.h"

namespace ops5 {

namespace {

// Order-preserving code of a tag for `top`; 0 stands for no tag.
uint64_t tag_code(time_tag t) {
  return static_cast<uint32_t>(t) ^ 0x80000000U;
}

// Fills i's key from its token: under LEX the time tags in descending
// order, under MEA the first element's tag and then the others so.
void make_key(match_ctx& in, instantiation* i) {
  const token* t = i->tok;
  const int n = t->count;
  i->key_length = static_cast<uint8_t>(n);
  if (n <= inline_key) {
    i->recency_key = i->key_space;
  } else {
    const size_t bytes = sizeof(time_tag) * static_cast<size_t>(n);
    void* k = in.cs.free_keys.take(n, bytes, 0);
    if (!k) k = area_alloc(in, bytes);
    i->recency_key = static_cast<time_tag*>(k);
  }
  time_tag* k = i->recency_key;
  const bool mea = in.cs.strategy == code::kw_mea;
  int len = 0;
  if (mea && n >= 1) k[len++] = t->elems[1]->tag;
  const int sorted_from = len;
  for (int e = mea ? 2 : 1; e <= n; ++e) {
    // A new tag goes before the first tag not greater than it.
    time_tag v = t->elems[e]->tag;
    int at = sorted_from;
    while (at < len && k[at] > v) ++at;
    for (int m = len; m > at; --m) k[m] = k[m - 1];
    k[at] = v;
    ++len;
  }
  i->top = (n >= 1 ? tag_code(k[0]) << 32 : 0) | (n >= 2 ? tag_code(k[1]) : 0);
  i->mid = (n >= 3 ? tag_code(k[2]) << 32 : 0) | (n >= 4 ? tag_code(k[3]) : 0);
}

void free_key(match_ctx& in, instantiation* i) {
  if (i->recency_key && i->recency_key != i->key_space) {
    in.cs.free_keys.give(i->key_length, i->recency_key, 0);
  }
  i->recency_key = nullptr;
}

// a before b in the list.
bool precedes(const instantiation* a, const instantiation* b) {
  int d = dominates(a, b);
  return d > 0 || (d == 0 && a->seq > b->seq);
}

uint32_t next_priority(cs_state& s) {
  uint32_t x = s.random;  // xorshift: deterministic from start-up
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  s.random = x;
  return x;
}

void rotate_up(cs_state& s, instantiation* x) {
  instantiation* p = x->parent;
  instantiation* g = p->parent;
  if (p->left == x) {
    p->left = x->right;
    if (x->right) x->right->parent = p;
    x->right = p;
  } else {
    p->right = x->left;
    if (x->left) x->left->parent = p;
    x->left = p;
  }
  p->parent = x;
  x->parent = g;
  if (!g)
    s.root = x;
  else if (g->left == p)
    g->left = x;
  else
    g->right = x;
}

uint32_t member_hash(const production* p, const token* t) {
  return hash_step(t->id_hash, p->name);
}

// Instantiations made one after the other are mostly neighbours in the
// set: when n belongs right beside the last one placed, its neighbours
// are found there, with a comparison or two.
bool beside_last_placed(const cs_state& s, const instantiation* n,
                        instantiation** pred, instantiation** succ) {
  instantiation* f = s.last_placed;
  if (!f) return false;
  if (dominates(n, f) < 0) {
    if (f->next && dominates(n, f->next) < 0) return false;
    *pred = f;
    *succ = f->next;
  } else {
    if (f->prev && dominates(n, f->prev) >= 0) return false;
    *pred = f->prev;
    *succ = f;
  }
  return true;
}

void place(match_ctx& in, instantiation* n) {
  cs_state& s = in.cs;
  n->seq = ++s.inserted;
  n->priority = next_priority(s);
  n->left = n->right = nullptr;
  // n goes before the first member it does not lose to (succ), after the
  // last one it loses to (pred).
  instantiation* pred = nullptr;
  instantiation* succ = nullptr;
  if (beside_last_placed(s, n, &pred, &succ)) {
    // Of two neighbours in order, the earlier has no right child or the
    // later no left child.
    n->parent = pred && !pred->right ? pred : succ;
    if (n->parent == pred)
      pred->right = n;
    else
      succ->left = n;
  } else {
    instantiation* parent = nullptr;
    bool to_left = false;
    for (instantiation* x = s.root; x;) {
      parent = x;
      to_left = dominates(n, x) >= 0;
      if (to_left) {
        succ = x;
        x = x->left;
      } else {
        pred = x;
        x = x->right;
      }
    }
    n->parent = parent;
    if (!parent)
      s.root = n;
    else if (to_left)
      parent->left = n;
    else
      parent->right = n;
  }
  while (n->parent && n->parent->priority < n->priority) rotate_up(s, n);
  n->prev = pred;
  n->next = succ;
  if (pred)
    pred->next = n;
  else
    s.first = n;
  if (succ)
    succ->prev = n;
  else
    s.last = n;
  n->member_hash = member_hash(n->prod, n->tok);
  table_push<instantiation, &instantiation::same_next, nullptr>(
      in, s.members, n, n->member_hash,
      [](const instantiation* m) { return m->member_hash; });
  s.last_placed = n;
  if (!n->borrowed) ++s.owned;
}

// Takes a member out of the list, the tree and the index.
void unlink_member(cs_state& s, instantiation* m) {
  if (s.last_placed == m) s.last_placed = nullptr;
  if (!m->borrowed) --s.owned;
  table_unlink<instantiation, &instantiation::same_next, nullptr>(
      s.members, m, m->member_hash);
  while (m->left || m->right) {
    instantiation* c = !m->left                                 ? m->right
                       : !m->right                              ? m->left
                       : m->left->priority > m->right->priority ? m->left
                                                                : m->right;
    rotate_up(s, c);
  }
  if (!m->parent)
    s.root = nullptr;
  else if (m->parent->left == m)
    m->parent->left = nullptr;
  else
    m->parent->right = nullptr;
  m->parent = nullptr;
  if (m->prev)
    m->prev->next = m->next;
  else
    s.first = m->next;
  if (m->next)
    m->next->prev = m->prev;
  else
    s.last = m->prev;
  m->prev = m->next = nullptr;
}

bool same_member(const instantiation* a, const production* p, const token* t) {
  return a->prod->name == p->name && token_equal(a->tok, t);
}

// The member for (p, t) that comes first in the set, or null.
instantiation* find_member(match_ctx& in, const production* p, const token* t) {
  const uint32_t h = member_hash(p, t);
  instantiation* found = nullptr;
  for (auto* m = table_head<instantiation>(in.cs.members, h); m;
       m = m->same_next)
    if (m->member_hash == h && same_member(m, p, t) &&
        (!found || precedes(m, found)))
      found = m;
  return found;
}

void insert(match_ctx& in, production* p, token* t, bool borrowed) {
  assert(p && t && t->count >= 1);  // a member is a production's full match
  instantiation* n = in.cs.free.take();
  if (!n) n = area_new<instantiation>(in);
  n->prod = p;
  n->specificity = p->test_count;
  n->tok = t;
  n->borrowed = borrowed;
  make_key(in, n);
  n->next = nullptr;
  place(in, n);
}

}  // namespace

int dominates(const instantiation* a, const instantiation* b) {
  if (a->top != b->top) return a->top > b->top ? 1 : -1;
  if (a->mid != b->mid) return a->mid > b->mid ? 1 : -1;
  // The first four tags agree, and so do the lengths up to four.
  const int la = a->key_length, lb = b->key_length;
  for (int i = 4; i < la; ++i) {
    if (i >= lb) return 1;
    time_tag x = a->recency_key[i], y = b->recency_key[i];
    if (x > y) return 1;
    if (x < y) return -1;
  }
  if (lb > la && lb > 4) return -1;
  if (a->specificity > b->specificity) return 1;
  if (a->specificity < b->specificity) return -1;
  return 0;
}

void cs_insert(match_ctx& in, production* p, token* t) {
  insert(in, p, t, false);
}

void cs_insert_stored(match_ctx& in, production* p, token* t) {
  insert(in, p, t, true);
  t->lent_to = in.cs.last_placed;
}

void cs_remove(match_ctx& in, production* p, token* t) {
  // While every member reads its prod node's token, the one t is lent to
  // is the only member of that name with an equal token.
  instantiation* m = !in.cs.owned && t->lent_to && t->lent_to->tok == t
                         ? t->lent_to
                         : find_member(in, p, t);
  if (m) {
    unlink_member(in.cs, m);
    free_instantiation(in, m);
  }
  token_free(in, t);
}

instantiation* cs_pop(match_ctx& in) {
  instantiation* i = in.cs.first;
  if (i) {
    unlink_member(in.cs, i);
    if (i->borrowed) {
      i->tok->lent_to = nullptr;
      i->tok = token_copy(in, code::add, i->tok);
      i->borrowed = false;
    }
  }
  return i;
}

bool cs_reinsert(match_ctx& in, instantiation* i) {
  if (find_member(in, i->prod, i->tok)) return false;
  place(in, i);
  return true;
}

void cs_remove_record(match_ctx& in, const instantiation* i) {
  if (instantiation* m = find_member(in, i->prod, i->tok)) {
    unlink_member(in.cs, m);
    free_instantiation(in, m);
  }
}

void free_instantiation(match_ctx& in, instantiation* i) {
  if (!i) return;
  free_key(in, i);
  if (!i->borrowed)
    token_free(in, i->tok);
  else if (i->tok->lent_to == i)
    i->tok->lent_to = nullptr;
  i->borrowed = false;
  i->tok = nullptr;
  i->prod = nullptr;
  in.cs.free.give(i);
}

void print_cs(match_ctx& in, FILE* stream) {
  for (const instantiation* i = in.cs.first; i; i = i->next) {
    print_symbol(in, stream, i->prod->name);
    fputs(", ", stream);
    print_token(in, stream, i->tok);
  }
  fputs("\n", stream);
}

void write_strategy(match_ctx& in, FILE* stream) {
  fputs(in.cs.strategy == code::kw_lex ? "a estrategia e' lex\n"
                                       : "a estrategia e' mea\n",
        stream);
}

void set_strategy(match_ctx& in, token_code strategy) {
  assert(strategy == code::kw_lex || strategy == code::kw_mea);
  in.cs.strategy = strategy;
}

}  // namespace ops5
