// Conflict set and strategies.
//
// Invariants: the set is a list in non-increasing order of `dominates`;
// a new member goes before every member it ties with, so among equals the
// most recently inserted fires first; a member's recency key is fixed by
// the strategy in force when it was made.  Members are found by their
// production's name and token equality, never by address.
#include "match/cs.h"

#include "core/interp.h"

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

void place(interp& in, instantiation* n) {
  instantiation** at = &in.cs.first;
  while (*at && dominates(n, *at) < 0) at = &(*at)->next;
  n->next = *at;
  *at = n;
}

bool same_member(const instantiation* a, const production* p, const token* t) {
  return a->prod->name == p->name && token_equal(a->tok, t);
}

// The link that points at the member for (p, t), or at the end.
instantiation** find_member(interp& in, const production* p, const token* t) {
  instantiation** at = &in.cs.first;
  while (*at && !same_member(*at, p, t)) at = &(*at)->next;
  return at;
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
  instantiation** at = find_member(in, p, t);
  if (instantiation* i = *at) {
    *at = i->next;
    free_instantiation(in, i);
  }
  token_free(in, t);
}

instantiation* cs_pop(interp& in) {
  instantiation* i = in.cs.first;
  if (i) {
    in.cs.first = i->next;
    i->next = nullptr;
  }
  return i;
}

bool cs_reinsert(interp& in, instantiation* i) {
  if (*find_member(in, i->prod, i->tok)) return false;
  place(in, i);
  return true;
}

void cs_remove_record(interp& in, const instantiation* i) {
  instantiation** at = find_member(in, i->prod, i->tok);
  if (instantiation* m = *at) {
    *at = m->next;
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
