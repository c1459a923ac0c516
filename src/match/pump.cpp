// Network interpretation: one working-memory change through the network.
//
// Invariants: a change is completely propagated before pumpwme returns;
// every list of tokens in transit grows at its front, so an activation's
// results move on in the reverse order of the memory walk that made them;
// the only allocations are tokens and memory cells from their free lists.
// A deletion that finds nothing stored where it arrives (its element came
// before the production was compiled) goes no further: nothing below can
// hold a match built from it.
#include "match/pump.h"

#include "core/interp.h"
#include "match/memories.h"

namespace ops5 {

namespace {

[[noreturn]] void bad_node(interp& in) {
  fatal(in, ">>> erro interno: pumpwme\n", 1);
}

value_cell* value_at(const interp& in, const wme* w, int p) {
  return field_or_nil(w, p, in.values.nil_cell);
}

// Runs the alpha tests from x; on success *stop is the first node after
// them.
bool alpha_pass(interp& in, const net_node* x, const wme* w, net_node** stop) {
  while (x && x->kind == node::const_test) {
    if (!compare_values(in, x->pred, value_at(in, w, x->field), x->value))
      return false;
    x = x->next;
  }
  while (x && x->kind == node::intra_test) {
    if (!compare_values(in, x->pred, value_at(in, w, x->field),
                        value_at(in, w, x->bound_field)))
      return false;
    x = x->next;
  }
  *stop = const_cast<net_node*>(x);
  return true;
}

bool join_pass(interp& in, const net_node* j, const token* t, const wme* w) {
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

net_node* after_join(const net_node* j) {
  net_node* n = j->next;
  while (n && n->kind == node::join_test) n = n->next;
  return n;
}

// Calls f on the elements of j's right memory that may join t, newest
// first: the chain of t's key in a keyed node, else the whole memory.
template <class F>
void each_right(interp& in, const node_index* x, const net_node* j,
                const token* t, F f) {
  if (x->key_count) {
    uint32_t key = token_key(in, x, t);
    for (mem_cell* c = right_chain(x, key); c; c = c->key_next)
      if (c->key_hash == key) f(c->elem);
  } else {
    for (mem_cell* c = j->right_mem; c; c = c->link) f(c->elem);
  }
}

template <class F>
void each_left(interp& in, const node_index* x, const net_node* j, const wme* w,
               F f) {
  if (x->key_count) {
    uint32_t key = element_key(in, x, w);
    for (token* t = left_chain(x, key); t; t = t->key_next)
      if (t->key_hash == key) f(t);
  } else {
    for (token* t = j->left_mem; t; t = t->link) f(t);
  }
}

token* left_join(interp& in, net_node* j, token* list) {
  node_index* x = index_node(in, j);
  token* out = nullptr;
  while (list) {
    token* t = list;
    list = t->link;
    const bool adding = t->direction == code::add;
    bool stored = true;  // a deletion joins only what its token built
    if (!adding) {
      token* s = take_token(in, j, t);
      stored = s != nullptr;
      token_free(in, s);
    }
    if (stored)
      each_right(in, x, j, t, [&](wme* e) {
        if (join_pass(in, j, t, e))
          out = token_push(out, token_extend(in, t->direction, t, e));
      });
    if (adding)
      store_token(in, j, t);
    else
      token_free(in, t);
  }
  return out;
}

token* left_not(interp& in, net_node* n, token* list) {
  node_index* x = index_node(in, n);
  token* out = nullptr;
  while (list) {
    token* t = list;
    list = t->link;
    if (t->direction == code::del) {
      token* s = take_token(in, n, t);
      if (s && s->match_count == 0) {
        out = token_push(out, t);  // already a deletion
      } else {
        token_free(in, t);
      }
      token_free(in, s);
      continue;
    }
    t->match_count = 0;
    store_token(in, n, t);
    each_right(in, x, n, t, [&](wme* e) {
      if (join_pass(in, n, t, e)) ++t->match_count;
    });
    if (t->match_count == 0)
      out = token_push(out, token_copy(in, code::add, t));
  }
  return out;
}

token* right_activate(interp& in, net_node* j, uint8_t direction, wme* w) {
  node_index* x = index_node(in, j);
  if (direction == code::add)
    store_element(in, j, w);
  else if (!drop_element(in, j, w))
    return nullptr;
  token* out = nullptr;
  if (j->kind != node::not_) {
    each_left(in, x, j, w, [&](token* t) {
      if (join_pass(in, j, t, w))
        out = token_push(out, token_extend(in, direction, t, w));
    });
  } else if (direction == code::add) {
    each_left(in, x, j, w, [&](token* t) {
      if (!join_pass(in, j, t, w)) return;
      if (t->match_count == 0)
        out = token_push(out, token_copy(in, code::del, t));
      ++t->match_count;
    });
  } else {
    each_left(in, x, j, w, [&](token* t) {
      if (join_pass(in, j, t, w) && t->match_count > 0 && --t->match_count == 0)
        out = token_push(out, token_copy(in, code::add, t));
    });
  }
  return out;
}

void trace_inst(interp& in, const production* p, const token* t) {
  FILE* f = in.out.trace_stream;
  fputs(t->direction == code::add ? "\t+ " : "\t- ", f);
  print_symbol(in, f, p->name);
  fputs(", ", f);
  print_token(in, f, t);
}

void terminal(interp& in, net_node* pn, token* list) {
  production* p = pn->prod;
  while (list) {
    token* t = list;
    list = t->link;
    if (!p) {  // excised: the node ignores every match
      token_free(in, t);
      continue;
    }
    if (t->direction == code::add) {
      if (in.out.watch_level >= 3) trace_inst(in, p, t);
      store_token(in, pn, t);
      cs_insert(in, p, token_copy(in, code::add, t));
    } else {
      token* s = take_token(in, pn, t);
      if (!s) {
        token_free(in, t);
        continue;
      }
      token_free(in, s);
      if (in.out.watch_level >= 3) trace_inst(in, p, t);
      cs_remove(in, p, t);
    }
  }
}

void free_tokens(interp& in, token* list) {
  while (list) {
    token* t = list;
    list = t->link;
    token_free(in, t);
  }
}

void beta(interp& in, net_node* b, token* list) {
  while (b && (b->kind == node::join || b->kind == node::not_)) {
    if (b->retired) {  // its production is gone
      free_tokens(in, list);
      return;
    }
    list =
        b->kind == node::join ? left_join(in, b, list) : left_not(in, b, list);
    if (!list) return;
    b = after_join(b);
  }
  if (!b || b->kind != node::prod) bad_node(in);
  terminal(in, b, list);
}

// Forks recurse on their first branch and iterate on the second.
void walk(interp& in, net_node* n, uint8_t direction, wme* w) {
  while (n) {
    switch (n->kind) {
      case node::fork:
        walk(in, n->next, direction, w);
        n = n->second;
        break;
      case node::or_: {
        net_node* stop = nullptr;
        net_node* o = n;
        while (o && o->kind == node::or_ && !alpha_pass(in, o->alt, w, &stop))
          o = o->next;
        // Either an alternative passed, or o is the first one written,
        // tried last like any test.
        n = (o && o->kind == node::or_) ? stop : o;
        break;
      }
      case node::const_test:
      case node::intra_test: {
        net_node* stop = nullptr;
        if (!alpha_pass(in, n, w, &stop)) return;
        n = stop;
        break;
      }
      case node::pass:
        n = n->next;
        break;
      case node::join:
      case node::not_:
        if (!n->retired) beta(in, n, token_of(in, direction, w));
        return;
      case node::right: {
        net_node* j = n->next;
        if (!j || (j->kind != node::join && j->kind != node::not_))
          bad_node(in);
        if (j->retired) return;
        token* out = right_activate(in, j, direction, w);
        if (out) beta(in, after_join(j), out);
        return;
      }
      case node::prod:
        terminal(in, n, token_of(in, direction, w));
        return;
      default:
        bad_node(in);
    }
  }
}

}  // namespace

void pumpwme(interp& in, token_code direction, wme* w) {
  if (in.values.atom_sharing) end_atom_sharing(in);
  if (in.out.watch_level >= 2) {
    fputs(direction == code::add ? "\t+ " : "\t- ", in.out.trace_stream);
    print_wme(in, in.out.trace_stream, w);
  }
  if (in.opt.timing_on) start_net_clock(in);
  net_node* root = in.net.root;
  if (root && root->next) walk(in, root->next, direction, w);
  if (in.opt.timing_on) stop_net_clock(in);
}

}  // namespace ops5
