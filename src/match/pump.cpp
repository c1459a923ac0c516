// Network interpretation: one working-memory change through the network.
//
// Invariants: a change is completely propagated before pumpwme returns;
// every list of tokens in transit grows at its front, so an activation's
// results move on in the reverse order of the memory walk that made them;
// the only allocations are records from their free lists (tokens, memory
// cells, count shares, and the slot arrays of a table that grows).
// A deletion that finds nothing stored where it arrives (its element came
// before the production was compiled) goes no further: nothing below can
// hold a match built from it.
//
// Deletions do not join again.  A stored token's children (the tokens its
// join built from it, or the copy its not node let through) are listed in
// the order of the right memory they were joined with, and an element
// cell's children in the order of the left memory; both orders hold
// because memories grow only at their front and joins never change their
// minds about a pair.  The deletion that the literal walk would build for
// each pair and find stored below is therefore the child itself, taken in
// the same order: it is taken out of its memory, unlinked from its
// parents and passed on as the deletion.  A deletion in transit is thus
// always a token already out of the memory it arrives at.
#include "match/pump.h"

#include "compiler/net.h"
#include "compiler/productions.h"
#include "core/hash.h"
#include "core/output.h"
#include "core/symbols.h"
#include "core/values.h"
#include "match/context.h"
#include "match/cs.h"
#include "match/memories.h"
#include "match/timing.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5 {

namespace {

[[noreturn]] void bad_node(match_ctx& in) {
  fatal(in, ">>> erro interno: pumpwme\n", 1);
}

value_cell* value_at(const match_ctx& in, const wme* w, int p) {
  return field_or_nil(w, p, in.values.nil_cell);
}

// Runs the alpha tests from x; on success *stop is the first node after
// them and *last the last test passed.
bool alpha_pass(match_ctx& in, const net_node* x, const wme* w, net_node** stop,
                const net_node** last) {
  while (x && x->kind == node::const_test) {
    if (!compare_values(in, x->pred, value_at(in, w, x->field), x->value))
      return false;
    *last = x;
    x = x->next;
  }
  while (x && x->kind == node::intra_test) {
    if (!compare_values(in, x->pred, value_at(in, w, x->field),
                        value_at(in, w, x->bound_field)))
      return false;
    *last = x;
    x = x->next;
  }
  *stop = const_cast<net_node*>(x);
  return true;
}

bool join_pass(match_ctx& in, const net_node* j, const token* t, const wme* w) {
  for (const net_node* x = j->next; x && x->kind == node::join_test;
       x = x->next) {
    if (x->count < 1 || x->count > t->count) return false;
    const wme* u = t->elems[x->count];
    if (!compare_values(in, x->pred, value_at(in, w, x->field),
                        value_at(in, u, x->bound_field)))
      return false;
  }
  return true;
}

// join_pass for an element of j's right memory, read from its cell.
bool join_pass(match_ctx& in, const net_node* j, const token* t,
               const mem_cell* c) {
  int i = 0;
  for (const net_node* x = j->next; x && x->kind == node::join_test;
       x = x->next, ++i) {
    if (x->count < 1 || x->count > t->count) return false;
    const value_cell* a =
        i < cell_values ? c->values[i] : value_at(in, c->elem, x->field);
    if (!compare_values(in, x->pred, a,
                        value_at(in, t->elems[x->count], x->bound_field)))
      return false;
  }
  return true;
}

net_node* after_join(const net_node* j) {
  if (j->ix) return j->ix->out;
  net_node* n = j->next;
  while (n && n->kind == node::join_test) n = n->next;
  return n;
}

// ---- parents and children ------------------------------------------------

// A token's two parents (a stored token, an element cell) each list their
// children; Up is the parent link, Next and Prev the sibling links.
template <class P, P* token::*Up, token* token::*Next, token* token::*Prev>
struct kin {
  // c goes first among p's children.
  static void push(P* p, token* c) {
    c->*Up = p;
    c->*Prev = nullptr;
    c->*Next = p->children;
    if (p->children) p->children->*Prev = c;
    p->children = c;
  }
  // c goes after *tail among p's children (first when *tail is null: p
  // had none).
  static void append(P* p, token* c, token** tail) {
    c->*Up = p;
    c->*Next = nullptr;
    c->*Prev = *tail;
    if (*tail)
      (*tail)->*Next = c;
    else
      p->children = c;
    *tail = c;
  }
  static void leave(token* c) {
    P* p = c->*Up;
    if (!p) return;
    if (c->*Prev)
      (c->*Prev)->*Next = c->*Next;
    else
      p->children = c->*Next;
    if (c->*Next) (c->*Next)->*Prev = c->*Prev;
    c->*Up = nullptr;
    c->*Next = c->*Prev = nullptr;
  }
};
using token_kin = kin<token, &token::parent, &token::lnext, &token::lprev>;
using cell_kin = kin<mem_cell, &token::rparent, &token::rnext, &token::rprev>;

void detach(token* c) {
  token_kin::leave(c);
  cell_kin::leave(c);
}

// The deletion of a stored token c of memory m: out of m and of its
// parents' lists, onto *out.
void pass_deletion(net_node* m, token* c, token** out) {
  unlink_token(m, c);
  detach(c);
  c->direction = code::del;
  *out = token_push(*out, c);
}

void drop_tokens(match_ctx& in, token* list) {
  while (list) {
    token* t = list;
    list = t->link;
    detach(t);
    token_free(in, t);
  }
}

// ---- joins ------------------------------------------------------------------

// Calls f on the cells of j's right memory that may join a token of the
// given key, newest first: the key's chain in a keyed node, else all.
template <class F>
void each_right(const node_index* x, const net_node* j, uint32_t key, F f) {
  if (x->key_count) {
    for (mem_cell* c = right_chain(x, key); c; c = c->key_next)
      if (c->key_hash == key) f(c);
  } else {
    for (mem_cell* c = j->right_mem; c; c = c->link) f(c);
  }
}

// The tokens that may join an arriving element of the given key, newest
// first.
template <class F>
void each_left(match_ctx& in, node_index* x, net_node* j, uint32_t key, F f) {
  if (prepare_left_walk(in, j, x)) {
    for (token* t = left_chain(x, key); t; t = t->key_next)
      if (t->key_hash == key) f(t);
  } else if (x->key_count) {
    for (token* t = j->left_mem; t; t = t->link)
      if (t->key_hash == key) f(t);
  } else {
    for (token* t = j->left_mem; t; t = t->link) f(t);
  }
}

token* left_join(match_ctx& in, net_node* j, token* list, bool from_alpha) {
  node_index* x = node_index_of(in, j);
  token* out = nullptr;
  while (list) {
    token* t = list;
    list = t->link;
    if (t->direction == code::del) {
      while (token* c = t->children) pass_deletion(x->out, c, &out);
      token_free(in, t);
      continue;
    }
    const uint32_t key = x->key_count ? token_key(in, x, t) : 0;
    token* tail = nullptr;
    each_right(x, j, key, [&](mem_cell* c) {
      if (!join_pass(in, j, t, c)) return;
      token* u = token_extend(in, code::add, t, c->elem);
      token_kin::append(t, u, &tail);
      cell_kin::push(c, u);
      out = token_push(out, u);
    });
    store_token(in, j, t, key, from_alpha);
  }
  return out;
}

token* left_not(match_ctx& in, net_node* n, token* list, bool from_alpha) {
  node_index* x = node_index_of(in, n);
  token* out = nullptr;
  while (list) {
    token* t = list;
    list = t->link;
    if (t->direction == code::del) {
      // The copy it let through, if it was unblocked.
      if (t->match_count == 0 && t->children)
        pass_deletion(x->out, t->children, &out);
      leave_share(in, x, t);
      token_free(in, t);
      continue;
    }
    t->match_count = 0;
    const uint32_t key = x->key_count ? token_key(in, x, t) : 0;
    store_token(in, n, t, key, from_alpha);
    count_share* share = nullptr;
    uint32_t share_hash = 0;
    if (x->untested) {
      t->match_count = x->right_ids.count;  // every element joins
    } else if (x->share_count && (share = find_share(x, t, &share_hash))) {
      t->match_count = share->count;
    } else {
      each_right(x, n, key, [&](mem_cell* c) {
        if (join_pass(in, n, t, c)) ++t->match_count;
      });
      if (x->share_count)
        share = add_share(in, x, t, share_hash, t->match_count);
    }
    if (share) {
      ++share->members;
      t->share = share;
    }
    if (t->match_count == 0) {
      token* u = token_copy(in, code::add, t);
      token_kin::push(t, u);
      out = token_push(out, u);
    }
  }
  return out;
}

token* right_activate(match_ctx& in, net_node* j, uint8_t direction, wme* w) {
  node_index* x = node_index_of(in, j);
  token* out = nullptr;
  const bool is_not = j->kind == node::not_;
  if (direction == code::add) {
    const uint32_t key = x->key_count ? element_key(in, x, w) : 0;
    mem_cell* cell = store_element(in, j, w, key);
    if (!is_not) {
      token* tail = nullptr;
      each_left(in, x, j, key, [&](token* t) {
        if (!join_pass(in, j, t, w)) return;
        token* u = token_extend(in, code::add, t, w);
        token_kin::push(t, u);
        cell_kin::append(cell, u, &tail);
        out = token_push(out, u);
      });
    } else {
      each_left(in, x, j, key, [&](token* t) {
        if (!join_pass(in, j, t, w)) return;
        // Blocked now: the copy it let through goes.
        if (t->match_count == 0 && t->children)
          pass_deletion(x->out, t->children, &out);
        ++t->match_count;
        if (t->share) t->share->count = t->match_count;
      });
      element_memory_changed(in, x);
    }
    return out;
  }
  mem_cell* cell = take_element(j, w);
  if (!cell) return nullptr;
  if (!is_not) {
    while (token* c = cell->children) pass_deletion(x->out, c, &out);
  } else {
    each_left(in, x, j, cell->key_hash, [&](token* t) {
      if (!join_pass(in, j, t, w) || t->match_count == 0) return;
      --t->match_count;
      if (t->share) t->share->count = t->match_count;
      if (t->match_count == 0) {
        token* u = token_copy(in, code::add, t);
        token_kin::push(t, u);
        out = token_push(out, u);
      }
    });
    element_memory_changed(in, x);
  }
  cell->link = nullptr;
  free_mem_cells(in, cell);
  return out;
}

void trace_inst(match_ctx& in, const production* p, const token* t) {
  FILE* f = in.out.trace_stream;
  fputs(t->direction == code::add ? "\t+ " : "\t- ", f);
  print_symbol(in, f, p->name);
  fputs(", ", f);
  print_token(in, f, t);
}

// from_alpha: the list is an element's one-element token.
void terminal(match_ctx& in, net_node* pn, token* list, bool from_alpha) {
  production* p = pn->prod;
  if (!p) {  // excised: the node ignores every match
    drop_tokens(in, list);
    return;
  }
  while (list) {
    token* t = list;
    list = t->link;
    if (in.watch.level >= 3) trace_inst(in, p, t);
    if (t->direction == code::add) {
      store_token(in, pn, t, 0, from_alpha);
      cs_insert_stored(in, p, t);
    } else {
      cs_remove(in, p, t);
    }
  }
}

// Beta propagation of a list from node b; from_alpha: the list is the
// one-element token of an element that reached b's left input.
void beta(match_ctx& in, net_node* b, token* list, bool from_alpha) {
  while (b && (b->kind == node::join || b->kind == node::not_)) {
    if (b->retired) {  // its production is gone
      drop_tokens(in, list);
      return;
    }
    list = b->kind == node::join ? left_join(in, b, list, from_alpha)
                                 : left_not(in, b, list, from_alpha);
    if (!list) return;
    from_alpha = false;
    b = after_join(b);
  }
  if (!b || b->kind != node::prod) bad_node(in);
  terminal(in, b, list, false);
}

// An element reaching the left input of b (a join, not or prod node) as
// a one-element token; its deletion finds the stored one.
void enter_left(match_ctx& in, net_node* b, uint8_t direction, wme* w) {
  if (direction == code::add) {
    token* t = token_of(in, code::add, w);
    if (b->kind == node::prod)
      terminal(in, b, t, true);
    else
      beta(in, b, t, true);
    return;
  }
  if (b->kind == node::prod && !b->prod) return;
  token* s = take_element_token(b, w);
  if (!s) return;
  s->direction = code::del;
  if (b->kind == node::prod)
    terminal(in, b, s, true);
  else
    beta(in, b, s, true);
}

void walk(match_ctx& in, net_node* n, uint8_t direction, wme* w);

// The successors of a node that has a table, in the walk's order.
void walk_table(match_ctx& in, const successor_table& t, uint8_t direction,
                wme* w) {
  if (t.field < 0) {
    for (net_node* leaf : t.leaves) walk(in, leaf, direction, w);
    return;
  }
  const uint32_t h = value_hash(value_at(in, w, t.field));
  const uint32_t* v = nullptr;
  const uint32_t* v_end = nullptr;
  const size_t mask = t.groups.size() - 1;
  for (size_t at = hash_mix(h) & mask; t.groups[at].end; at = (at + 1) & mask)
    if (t.groups[at].hash == h) {
      v = t.by_value.data() + t.groups[at].first;
      v_end = t.by_value.data() + t.groups[at].end;
      break;
    }
  const uint32_t* p = t.plain.data();
  const uint32_t* p_end = p + t.plain.size();
  while (p != p_end || v != v_end) {
    uint32_t i = (v == v_end || (p != p_end && *p < *v)) ? *p++ : *v++;
    walk(in, t.leaves[i], direction, w);
  }
}

// Forks recurse on their first branch and iterate on the second; a node
// with a successor table hands its successors to it.
void walk(match_ctx& in, net_node* n, uint8_t direction, wme* w) {
  while (n) {
    switch (n->kind) {
      case node::fork:
        walk(in, n->next, direction, w);
        n = n->second;
        break;
      case node::or_: {
        net_node* stop = nullptr;
        const net_node* last = nullptr;
        net_node* o = n;
        while (o && o->kind == node::or_ &&
               !alpha_pass(in, o->alt, w, &stop, &last))
          o = o->next;
        // Either an alternative passed, or o is the first one written,
        // tried last like any test.
        n = (o && o->kind == node::or_) ? stop : o;
        break;
      }
      case node::const_test:
      case node::intra_test: {
        net_node* stop = nullptr;
        const net_node* last = n;
        if (!alpha_pass(in, n, w, &stop, &last)) return;
        if (last->succ) {
          walk_table(in, *last->succ, direction, w);
          return;
        }
        n = stop;
        break;
      }
      case node::pass:
        if (n->succ) {
          walk_table(in, *n->succ, direction, w);
          return;
        }
        n = n->next;
        break;
      case node::join:
      case node::not_:
        if (!n->retired) enter_left(in, n, direction, w);
        return;
      case node::right: {
        net_node* j = n->next;
        if (!j || (j->kind != node::join && j->kind != node::not_))
          bad_node(in);
        if (j->retired) return;
        token* out = right_activate(in, j, direction, w);
        if (out) beta(in, after_join(j), out, false);
        return;
      }
      case node::prod:
        enter_left(in, n, direction, w);
        return;
      default:
        bad_node(in);
    }
  }
}

}  // namespace

void pumpwme(match_ctx& in, token_code direction, wme* w) {
  if (in.values.atom_sharing) end_atom_sharing(in);
  next_epoch(in);
  if (in.watch.level >= 2) {
    fputs(direction == code::add ? "\t+ " : "\t- ", in.out.trace_stream);
    print_wme(in, in.out.trace_stream, w);
  }
  if (in.timing.on) start_net_clock(in);
  net_node* root = in.net.root;
  if (root && root->succ)
    walk_table(in, *root->succ, direction, w);
  else if (root && root->next)
    walk(in, root->next, direction, w);
  if (in.timing.on) stop_net_clock(in);
}

bool terminal_holds(match_ctx& in, const production* p, const token* t) {
  net_node* pn = production_terminal(p);
  if (!pn || pn->prod != p) return false;
  return find_token(in, pn, t) != nullptr;
}

}  // namespace ops5
