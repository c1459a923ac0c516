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
// a batch of changes large for the set goes through the list alone and
// the tree is built again from the list (in linear time) when next
// needed.  A member made by the network is on its partial match's list of
// members, so the network finds it at once; the member index (production
// name and token identity) finds the others.
#include "match/cs.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include <algorithm>

#include "compiler/productions.h"
#include "core/area.h"
#include "core/hash.h"
#include "core/symbols.h"
#include "match/beta.h"
#include "match/chains.h"
#include "match/context.h"
#include "match/network.h"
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
  time_tag tags[max_elements + 1];
  tags[1] = tags[2] = 0;  // (set below; the compiler cannot tell)
  int n;
  if (i->borrowed) {
    n = i->net->node->depth;
    int d = n;
    for (const pmatch* t = i->net; d > 0; t = t->parent)
      if (t->w) tags[d--] = t->tag;
  } else {
    n = i->tok->count;
    for (int e = 1; e <= n; ++e) tags[e] = i->tok->elems[e]->tag;
  }
  i->key_length = static_cast<uint8_t>(n);
  time_tag k[max_elements + 1];
  const bool mea = in.cs.strategy == code::kw_mea;
  if (n == 1) {
    k[0] = tags[1];
  } else if (n == 2) {
    const bool first = mea || tags[1] >= tags[2];
    k[0] = first ? tags[1] : tags[2];
    k[1] = first ? tags[2] : tags[1];
  } else {
    int len = 0;
    if (mea) k[len++] = tags[1];
    const int sorted_from = len;
    for (int e = mea ? 2 : 1; e <= n; ++e) {
      // A new tag goes before the first tag not greater than it.
      time_tag v = tags[e];
      int m = len;
      for (; m > sorted_from && k[m - 1] < v; --m) k[m] = k[m - 1];
      k[m] = v;
      ++len;
    }
  }
  i->top = (n >= 1 ? tag_code(k[0]) << 32 : 0) | (n >= 2 ? tag_code(k[1]) : 0);
  i->mid = (n >= 3 ? tag_code(k[2]) << 32 : 0) | (n >= 4 ? tag_code(k[3]) : 0);
  if (n <= 4) {
    i->recency_key = nullptr;
    return;
  }
  if (n <= inline_key) {
    i->recency_key = i->key_space;
  } else {
    const size_t bytes = sizeof(time_tag) * static_cast<size_t>(n);
    void* a = in.cs.free_keys.take(n, bytes, 0);
    if (!a) a = area_alloc(in, bytes);
    i->recency_key = static_cast<time_tag*>(a);
  }
  std::memcpy(i->recency_key, k, sizeof(time_tag) * static_cast<size_t>(n));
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

uint32_t member_hash(const production* p, uint32_t id) {
  return hash_step(id, p->name);
}

// The tree again from the list: each member in list order goes below the
// members before it of higher priority (a Cartesian tree).
void rebuild_tree(cs_state& s) {
  std::vector<instantiation*>& stack = s.scratch;
  stack.clear();
  for (instantiation* x = s.first; x; x = x->next) {
    instantiation* below = nullptr;
    while (!stack.empty() && stack.back()->priority < x->priority) {
      below = stack.back();
      stack.pop_back();
    }
    x->left = below;
    x->right = nullptr;
    if (below) below->parent = x;
    x->parent = stack.empty() ? nullptr : stack.back();
    if (x->parent) x->parent->right = x;
    stack.push_back(x);
  }
  s.root = stack.empty() ? nullptr : stack.front();
  stack.clear();
  s.tree_stale = false;
  s.tree_unlinks = 0;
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

// On the member index, or on its partial match's list.
void link_member(match_ctx& in, instantiation* n) {
  cs_state& s = in.cs;
  ++s.size;
  if (n->borrowed) {
    n->net->mark = 0;  // no longer a pending addition of the change
    n->same_match = n->net->insts;
    n->net->insts = n;
    return;
  }
  ++s.owned;
  n->member_hash = member_hash(n->prod, n->tok->id_hash);
  table_push<instantiation, &instantiation::same_next, nullptr>(
      in, s.members, n, n->member_hash,
      [](const instantiation* m) { return m->member_hash; });
}

void unlink_from_index(cs_state& s, instantiation* m) {
  assert(s.size > 0 && (m->borrowed || s.owned > 0));
  --s.size;
  if (m->borrowed) {
    instantiation** at = &m->net->insts;
    while (*at != m) at = &(*at)->same_match;
    *at = m->same_match;
    m->same_match = nullptr;
    return;
  }
  --s.owned;
  table_unlink<instantiation, &instantiation::same_next, nullptr>(
      s.members, m, m->member_hash);
}

void list_link(cs_state& s, instantiation* n, instantiation* pred,
               instantiation* succ) {
  // The list stays in the order of dominates: n wins over no member before
  // it and loses to none after it.
  assert(!pred || dominates(n, pred) <= 0);
  assert(!succ || dominates(n, succ) >= 0);
  assert((pred ? pred->next : s.first) == succ);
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
    if (!s.tree_stale) {
      // Of two neighbours in order, the earlier has no right child or the
      // later no left child.
      n->parent = pred && !pred->right ? pred : succ;
      if (!n->parent)
        s.root = n;
      else if (n->parent == pred)
        pred->right = n;
      else
        succ->left = n;
    }
  } else {
    if (s.tree_stale) rebuild_tree(s);
    s.tree_unlinks = 0;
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
  if (!s.tree_stale)
    while (n->parent && n->parent->priority < n->priority) rotate_up(s, n);
  list_link(s, n, pred, succ);
  link_member(in, n);
  s.last_placed = n;
}

// Takes a member out of the list, the tree and its index.  A run of
// removals long for the set leaves the tree to be built again.
void unlink_member(cs_state& s, instantiation* m) {
  if (s.last_placed == m) s.last_placed = nullptr;
  unlink_from_index(s, m);
  if (!s.tree_stale && ++s.tree_unlinks >= 64 && s.tree_unlinks * 8 >= s.size)
    s.tree_stale = true;
  if (!s.tree_stale) {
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
  }
  m->parent = m->left = m->right = nullptr;
  assert(m->prev ? m->prev->next == m : s.first == m);
  assert(m->next ? m->next->prev == m : s.last == m);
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

// A batch is large when it would cost more one by one than a new tree.
bool large_batch(const cs_state& s, size_t k) {
  return k >= 64 && k * 8 >= s.size;
}

// Whether a member's elements are these (by time tag).
bool same_elements(const instantiation* a, wme* const* elems, int n) {
  wme* mine[max_elements + 1];
  if (inst_elements(a, mine) != n) return false;
  for (int e = 1; e <= n; ++e)
    if (mine[e] != elems[e] && mine[e]->tag != elems[e]->tag) return false;
  return true;
}

// The member of p's name with these elements (of identity id) that comes
// first in the set, or null; `net`: the partial match they are, if any.
instantiation* find_member(match_ctx& in, const production* p, uint32_t id,
                           wme* const* elems, int n, pmatch* net = nullptr) {
  instantiation* found = nullptr;
  const uint32_t h = member_hash(p, id);
  for (auto* m = table_head<instantiation>(in.cs.members, h); m;
       m = m->same_next)
    if (m->member_hash == h && m->prod->name == p->name &&
        same_elements(m, elems, n) && (!found || precedes(m, found)))
      found = m;
  if (!net) {
    const production* now = find_production(in, p->name);
    net = now ? full_match_of(now, elems, n) : nullptr;
  }
  for (instantiation* m = net ? net->insts : nullptr; m; m = m->same_match)
    if (m->prod->name == p->name && (!found || precedes(m, found))) found = m;
  return found;
}

instantiation* find_member(match_ctx& in, const production* p,
                           const token* t) {
  return find_member(in, p, t->id_hash, t->elems, t->count);
}

// New members come a slab at a time, each on whole cache lines and
// taken in address order: a member made is written all over at once.
void refill_members(match_ctx& in) {
  constexpr size_t per_slab = 64, line = 64;
  constexpr size_t stride = (sizeof(instantiation) + line - 1) & ~(line - 1);
  static_assert(offsetof(instantiation, member_hash) + sizeof(uint32_t) <=
                    2 * line,
                "a member of a short key is used on two lines");
  auto raw = reinterpret_cast<uintptr_t>(area_alloc(in, per_slab * stride + line));
  char* first = reinterpret_cast<char*>((raw + line - 1) & ~uintptr_t{line - 1});
  for (size_t i = per_slab; i-- > 0;)
    in.cs.free.give(new (first + i * stride) instantiation{});
}

instantiation* new_member(match_ctx& in, production* p) {
  instantiation* n = in.cs.free.take();
  if (n && in.cs.free.head) __builtin_prefetch(in.cs.free.head, 1);
  if (!n) {
    refill_members(in);
    n = in.cs.free.take();
  }
  n->prod = p;
  n->specificity = p->test_count;
  n->tok = nullptr;
  n->net = nullptr;
  n->same_match = nullptr;
  n->next = nullptr;
  return n;
}

}  // namespace

int inst_elements(const instantiation* i, wme** out) {
  if (i->borrowed) return elements_of(i->net, out);
  for (int e = 1; e <= i->tok->count; ++e) out[e] = i->tok->elems[e];
  return i->tok->count;
}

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
  assert(p && t && t->count >= 1);  // a member is a production's full match
  instantiation* n = new_member(in, p);
  n->tok = t;
  n->borrowed = false;
  make_key(in, n);
  place(in, n);
}

instantiation* cs_make_match(match_ctx& in, production* p, pmatch* t) {
  instantiation* n = new_member(in, p);
  n->net = t;
  n->borrowed = true;
  make_key(in, n);
  return n;
}

void cs_place(match_ctx& in, instantiation* i) {
  place(in, i);
}

void cs_place_batch(match_ctx& in, std::vector<instantiation*>& adds,
                    bool ties) {
  cs_state& s = in.cs;
  if (!large_batch(s, adds.size())) {
    for (instantiation* i : adds) place(in, i);
    return;
  }
  // Numbered in the order given; in list order (each run of ties newest
  // first), then merged in: each goes before the first member it does
  // not lose to.
  if (ties)  // (otherwise numbered as they are merged in)
    for (instantiation* i : adds) {
      i->seq = ++s.inserted;
      i->priority = next_priority(s);
    }
  for (size_t g = 0; ties && g < adds.size();) {
    size_t e = g + 1;
    while (e < adds.size() && dominates(adds[g], adds[e]) == 0) ++e;
    std::reverse(adds.begin() + static_cast<long>(g),
                 adds.begin() + static_cast<long>(e));
    g = e;
  }
  instantiation* x = s.first;
  for (instantiation* n : adds) {
    if (!ties) {
      n->seq = ++s.inserted;
      n->priority = next_priority(s);
    }
    while (x && dominates(n, x) < 0) x = x->next;
    list_link(s, n, x ? x->prev : s.last, x);
    link_member(in, n);
  }
  s.tree_stale = true;
  s.last_placed = nullptr;
}

void cs_expect_removals(match_ctx& in, size_t k) {
  if (large_batch(in.cs, k)) in.cs.tree_stale = true;
}

bool cs_in_order(const std::vector<instantiation*>& adds, bool* ties) {
  *ties = false;
  for (size_t i = 1; i < adds.size(); ++i) {
    const int d = dominates(adds[i - 1], adds[i]);
    if (d < 0) return false;
    if (d == 0) *ties = true;
  }
  return true;
}

void cs_remove(match_ctx& in, production* p, token* t) {
  if (instantiation* m = find_member(in, p, t)) {
    unlink_member(in.cs, m);
    free_instantiation(in, m);
  }
  token_free(in, t);
}

void cs_remove_members_of(match_ctx& in, pmatch* t) {
  while (instantiation* m = t->insts) {
    unlink_member(in.cs, m);
    free_instantiation(in, m);
  }
}

void cs_remove_match(match_ctx& in, const production* p, const pmatch* t) {
  for (instantiation* m = t->insts; m; m = m->same_match)
    if (m->prod == p) {
      unlink_member(in.cs, m);
      free_instantiation(in, m);
      return;
    }
}

instantiation* cs_pop(match_ctx& in) {
  instantiation* i = in.cs.first;
  if (i) {
    unlink_member(in.cs, i);
    if (i->borrowed) {
      wme* elems[max_elements + 1];
      const int n = elements_of(i->net, elems);
      i->tok = token_from(in, code::add, elems, n);
      i->net = nullptr;
      i->borrowed = false;
    }
  }
  return i;
}

bool cs_reinsert(match_ctx& in, instantiation* i) {
  if (find_member(in, i->prod, i->tok)) return false;
  // A match the network holds is read from it again, so that the network
  // takes the member out when the match goes.
  if (pmatch* t = full_match_of(i->prod, i->tok->elems, i->tok->count)) {
    token_free(in, i->tok);
    i->tok = nullptr;
    i->net = t;
    i->borrowed = true;
  }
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
  // Out of the conflict set first.
  assert(!i->prev && !i->next && in.cs.first != i && in.cs.last != i);
  free_key(in, i);
  if (!i->borrowed) token_free(in, i->tok);
  i->borrowed = false;
  i->tok = nullptr;
  i->net = nullptr;
  i->prod = nullptr;
  in.cs.free.give(i);
}

void print_cs(match_ctx& in, FILE* stream) {
  for (const instantiation* i = in.cs.first; i; i = i->next) {
    print_symbol(in, stream, i->prod->name);
    fputs(", ", stream);
    wme* elems[max_elements + 1];
    print_tags(stream, elems, inst_elements(i, elems));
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
