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

#include "core/interp.h"
#include "match/memories.h"

namespace ops5 {

namespace {

// Inserts tag v into a key kept in descending order: before the first tag
// not greater than it.
list_cell* key_insert(interp& in, list_cell* key, int32_t v) {
  list_cell* c = int_element(in, v);
  list_cell** at = &key;
  while (*at && (*at)->i > v) at = &(*at)->next;
  c->next = *at;
  *at = c;
  return key;
}

list_cell* make_key(interp& in, const token* t) {
  list_cell* key = nullptr;
  const bool mea = in.cs.strategy == code::kw_mea;
  for (int i = mea ? 2 : 1; i <= t->count; ++i)
    key = key_insert(in, key, t->elems[i]->tag);
  if (mea && t->count >= 1) {
    list_cell* c = int_element(in, t->elems[1]->tag);
    c->next = key;
    key = c;
  }
  return key;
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

void index_grow(interp& in, cs_state& s) {
  uint8_t log2 = static_cast<uint8_t>(s.slots ? s.log2 + 1 : 4);
  void** slots = take_slot_array(in, log2);
  uint32_t mask = (uint32_t{1} << log2) - 1;
  // Chains keep their order: each old chain is appended in order.
  if (s.slots) {
    for (uint32_t i = 0; i <= s.mask; ++i) {
      instantiation* tails[2] = {nullptr, nullptr};
      for (auto* m = static_cast<instantiation*>(s.slots[i]); m;) {
        instantiation* next = m->same_next;
        uint32_t to = m->member_hash & mask;
        int k = to == i ? 0 : 1;
        m->same_next = nullptr;
        if (tails[k])
          tails[k]->same_next = m;
        else
          slots[to] = m;
        tails[k] = m;
        m = next;
      }
    }
    give_slot_array(in, s.slots, s.log2);
  }
  s.slots = slots;
  s.mask = mask;
  s.log2 = log2;
}

uint32_t member_hash(const production* p, const token* t) {
  return hash_step(t->id_hash, p->name);
}

void place(interp& in, instantiation* n) {
  cs_state& s = in.cs;
  n->seq = ++s.inserted;
  n->priority = next_priority(s);
  n->left = n->right = nullptr;
  // Descend: before the first member n does not lose to, after the rest.
  instantiation* parent = nullptr;
  instantiation* pred = nullptr;
  instantiation* succ = nullptr;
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
  if (!s.slots || s.count > s.mask) index_grow(in, s);
  n->member_hash = member_hash(n->prod, n->tok);
  void*& head = s.slots[n->member_hash & s.mask];
  n->same_next = static_cast<instantiation*>(head);
  head = n;
  ++s.count;
}

// Takes a member out of the list, the tree and the index.
void unlink_member(cs_state& s, instantiation* m) {
  void** at = &s.slots[m->member_hash & s.mask];
  while (*at != m)
    at = reinterpret_cast<void**>(&static_cast<instantiation*>(*at)->same_next);
  *at = m->same_next;
  m->same_next = nullptr;
  --s.count;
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
instantiation* find_member(interp& in, const production* p, const token* t) {
  cs_state& s = in.cs;
  if (!s.slots) return nullptr;
  const uint32_t h = member_hash(p, t);
  instantiation* found = nullptr;
  for (auto* m = static_cast<instantiation*>(s.slots[h & s.mask]); m;
       m = m->same_next)
    if (m->member_hash == h && same_member(m, p, t) &&
        (!found || precedes(m, found)))
      found = m;
  return found;
}

}  // namespace

int dominates(const instantiation* a, const instantiation* b) {
  const list_cell* x = a->recency_key;
  const list_cell* y = b->recency_key;
  for (; x; x = x->next, y = y->next) {
    if (!y) return 1;
    if (x->i > y->i) return 1;
    if (x->i < y->i) return -1;
  }
  if (y) return -1;
  if (a->specificity > b->specificity) return 1;
  if (a->specificity < b->specificity) return -1;
  return 0;
}

void cs_insert(interp& in, production* p, token* t) {
  instantiation* n = in.cs.free;
  if (n)
    in.cs.free = n->next;
  else
    n = area_new<instantiation>(in);
  n->prod = p;
  n->specificity = p->test_count;
  n->tok = t;
  n->recency_key = make_key(in, t);
  n->next = nullptr;
  place(in, n);
}

void cs_remove(interp& in, production* p, token* t) {
  if (instantiation* m = find_member(in, p, t)) {
    unlink_member(in.cs, m);
    free_instantiation(in, m);
  }
  token_free(in, t);
}

instantiation* cs_pop(interp& in) {
  instantiation* i = in.cs.first;
  if (i) unlink_member(in.cs, i);
  return i;
}

bool cs_reinsert(interp& in, instantiation* i) {
  if (find_member(in, i->prod, i->tok)) return false;
  place(in, i);
  return true;
}

void cs_remove_record(interp& in, const instantiation* i) {
  if (instantiation* m = find_member(in, i->prod, i->tok)) {
    unlink_member(in.cs, m);
    free_instantiation(in, m);
  }
}

void free_instantiation(interp& in, instantiation* i) {
  if (!i) return;
  free_list(in, i->recency_key);
  token_free(in, i->tok);
  i->recency_key = nullptr;
  i->tok = nullptr;
  i->prod = nullptr;
  i->next = in.cs.free;
  in.cs.free = i;
}

void print_cs(interp& in, FILE* stream) {
  for (const instantiation* i = in.cs.first; i; i = i->next) {
    print_symbol(in, stream, i->prod->name);
    fputs(", ", stream);
    print_token(in, stream, i->tok);
  }
  fputs("\n", stream);
}

int show_or_set_strategy(interp& in, token_code code) {
  if (code == 0) {
    fputs("a estrategia e'", in.out.write_stream);
    fputs(in.cs.strategy == code::kw_lex ? " lex\n" : " mea\n",
          in.out.write_stream);
  } else {
    in.cs.strategy = code;
  }
  return 1;
}

int cmd_cs(interp& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return 0;
  print_cs(in, in.out.write_stream);
  return 1;
}

int cmd_strategy(interp& in) {
  next_token(in);
  token_code c = 0;
  if (in.reader.tok.code != code::rparen) {
    if (token_is(in, "lex")) {
      c = code::kw_lex;
      next_token(in);
    } else if (token_is(in, "mea")) {
      c = code::kw_mea;
      next_token(in);
    }
  }
  if (!expect_token(in, code::rparen)) return 0;
  return show_or_set_strategy(in, c);
}

}  // namespace ops5
