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

namespace ops5 {

namespace {

[[noreturn]] void bad_node(interp& in) {
  fatal(in, ">>> erro interno: pumpwme\n", 1);
}

// Runs the alpha tests from x; on success *stop is the first node after
// them.
bool alpha_pass(interp& in, const net_node* x, const wme* w, net_node** stop) {
  while (x && x->kind == node::const_test) {
    if (!o_const_comp(in, x->pred, wme_value(in, w, x->field), x->value))
      return false;
    x = x->next;
  }
  while (x && x->kind == node::intra_test) {
    if (!o_const_comp(in, x->pred, wme_value(in, w, x->field),
                      wme_value(in, w, x->bound_field)))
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
    if (!o_const_comp(in, x->pred, wme_value(in, w, x->field),
                      wme_value(in, u, x->bound_field)))
      return false;
  }
  return true;
}

net_node* after_join(const net_node* j) {
  net_node* n = j->next;
  while (n && n->kind == node::join_test) n = n->next;
  return n;
}

token* left_join(interp& in, net_node* j, token* list) {
  token* mem = j->left_mem;
  token* out = nullptr;
  while (list) {
    token* t = list;
    list = t->link;
    const bool adding = t->direction == code::add;
    bool stored = true;  // a deletion joins only what its token built
    if (!adding) mem = remove_equal(in, mem, t, &stored);
    if (stored)
      for (mem_cell* c = j->right_mem; c; c = c->link)
        if (join_pass(in, j, t, c->elem))
          out = token_push(out, token_extend(in, t->direction, t, c->elem));
    if (adding)
      mem = token_push(mem, t);
    else
      token_free(in, t);
  }
  j->left_mem = mem;
  return out;
}

token* left_not(interp& in, net_node* n, token* list) {
  token* mem = n->left_mem;
  token* out = nullptr;
  while (list) {
    token* t = list;
    list = t->link;
    if (t->direction == code::del) {
      mem = not_memory_remove(in, mem, t, &out);
      continue;
    }
    t->match_count = 0;
    mem = token_push(mem, t);
    for (mem_cell* c = n->right_mem; c; c = c->link)
      if (join_pass(in, n, t, c->elem)) ++t->match_count;
    if (t->match_count == 0)
      out = token_push(out, token_copy(in, code::add, t));
  }
  n->left_mem = mem;
  return out;
}

token* right_activate(interp& in, net_node* j, uint8_t direction, wme* w) {
  if (direction == code::add) {
    j->right_mem = right_memory_add(in, j->right_mem, w);
  } else {
    bool found = false;
    j->right_mem = right_memory_delete(in, j->right_mem, w, &found);
    if (!found) return nullptr;
  }
  token* out = nullptr;
  const bool is_not = j->kind == node::not_;
  for (token* t = j->left_mem; t; t = t->link) {
    if (!join_pass(in, j, t, w)) continue;
    if (!is_not) {
      out = token_push(out, token_extend(in, direction, t, w));
    } else if (direction == code::add) {
      if (t->match_count == 0)
        out = token_push(out, token_copy(in, code::del, t));
      ++t->match_count;
    } else if (t->match_count > 0 && --t->match_count == 0) {
      out = token_push(out, token_copy(in, code::add, t));
    }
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
      pn->insts = token_push(pn->insts, t);
      cs_insert(in, p, token_copy(in, code::add, t));
    } else {
      bool found = false;
      pn->insts = remove_equal(in, pn->insts, t, &found);
      if (!found) {
        token_free(in, t);
        continue;
      }
      if (in.out.watch_level >= 3) trace_inst(in, p, t);
      cs_remove(in, p, t);
    }
  }
}

void beta(interp& in, net_node* b, token* list) {
  while (b && (b->kind == node::join || b->kind == node::not_)) {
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
        beta(in, n, token_of(in, direction, w));
        return;
      case node::right: {
        net_node* j = n->next;
        if (!j || (j->kind != node::join && j->kind != node::not_))
          bad_node(in);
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

bool terminal_holds(interp&, const production* p, const token* t) {
  const net_node* pn = production_terminal(p);
  if (!pn || pn->prod != p) return false;
  for (const token* u = pn->insts; u; u = u->link)
    if (token_equal(u, t)) return true;
  return false;
}

}  // namespace ops5
