// RETE network nodes and the builder.
//
// Sharing: a test node is reused when it is a member of the current
// node's successor list (forks read as list cells: first branch a member,
// second the rest) with the same kind, predicate, positions and equal
// value.  Once one test of a condition element is new, every later test
// of that element is new too.  The pending output is the node that the
// next join (or the prod_node) hangs from.  Trees also come from program
// images: a test without its operand or value is skipped, never followed.
// Each test made (or reused) and each join test is recorded in the
// production's shape as it is linked.
#include "compiler/net.h"

#include "compiler/context.h"
#include "compiler/productions.h"
#include "compiler/tree.h"
#include "compiler/vars.h"
#include "core/area.h"
#include "core/values.h"

namespace ops5 {

namespace {

// A variable occurrence: a predicate test whose operand is a variable.
struct occurrence {
  const tree_cell* field = nullptr;
  const tree_cell* test = nullptr;

  explicit occurrence(const tree_cell* fields) : field(fields) {
    test = field ? tc_left(field) : nullptr;
    settle();
  }
  bool done() const { return field == nullptr; }
  void advance() {
    test = tc_right(test);
    settle();
  }
  // Moves to the first qualifying test at or after the current one.
  void settle() {
    while (field) {
      for (; test; test = tc_right(test)) {
        const tree_cell* op = tc_left(test);
        if (test->kind != code::disj_open && op && op->kind == code::variable &&
            tc_value(op))
          return;
      }
      field = tc_right(field);
      test = field ? tc_left(field) : nullptr;
    }
  }
  uint8_t pos() const { return field->kind; }
  uint8_t pred() const { return test->kind; }
  const var_def* var() const { return tc_value_as<var_def>(tc_left(test)); }
};

struct builder {
  compiler_ctx& in;
  lhs_shape& shape;
  net_node* pending = nullptr;
  bool sharing = true;
  int tests = 0;
  ce_shape* ce = nullptr;  // the shape of the element being built

  // The test the element makes at node x (x's own constant when shared).
  void record(const net_node* x) {
    ce->alpha.push_back(
        alpha_test{x->kind, x->pred, x->field, x->bound_field,
                   x->kind == node::const_test ? x->value : nullptr, 0, 0});
  }

  net_node* fork(net_node* first, net_node* second) {
    net_node* f = new_node(in, node::fork);
    f->next = first;
    f->second = second;
    return f;
  }

  bool same_test(const net_node* m, const net_node* x) {
    if (!m || m->kind != x->kind || m->pred != x->pred || m->field != x->field)
      return false;
    if (x->kind == node::intra_test) return m->bound_field == x->bound_field;
    return o_const_comp(in, code::eq, m->value, x->value) != 0;
  }

  // cur has no successors: below the pending output the first branch is
  // kept free for the join; anywhere else (the root of an empty network)
  // the node links directly.
  void link_first(net_node* cur, net_node* x) {
    if (cur == pending) {
      cur->next = fork(nullptr, x);
      pending = cur->next;
    } else {
      cur->next = x;
    }
  }

  net_node* make_node(const net_node& probe) {
    net_node* x = new_node(in, probe.kind);
    x->pred = probe.pred;
    x->field = probe.field;
    x->bound_field = probe.bound_field;
    x->value = probe.value;
    return x;
  }

  // Adds a const_test or intra_test like `probe` below cur; the result is
  // the node to continue from (shared or new).
  net_node* add_test(net_node* cur, const net_node& probe) {
    net_node* x = find_or_add_test(cur, probe);
    record(x);
    return x;
  }

  net_node* find_or_add_test(net_node* cur, const net_node& probe) {
    ++tests;
    if (!sharing) {
      net_node* x = make_node(probe);
      cur->next = x;
      return x;
    }
    if (!cur->next) {
      sharing = false;
      net_node* x = make_node(probe);
      link_first(cur, x);
      return x;
    }
    net_node** slot = &cur->next;
    for (;;) {
      net_node* e = *slot;
      if (e->kind == node::fork) {
        if (same_test(e->next, &probe)) return e->next;
        slot = &e->second;
        continue;
      }
      if (same_test(e, &probe)) return e;
      sharing = false;
      net_node* x = make_node(probe);
      *slot = fork(e, x);
      return x;
    }
  }

  net_node* test_node(net_node* cur, uint8_t kind, uint8_t pred, uint8_t field,
                      uint8_t bound, value_cell* v) {
    net_node probe{};
    probe.kind = kind;
    probe.pred = pred;
    probe.field = field;
    probe.bound_field = bound;
    probe.value = v;
    return add_test(cur, probe);
  }

  net_node* disjunction(net_node* cur, uint8_t field, const tree_cell* consts) {
    ++tests;
    net_node* exit = new_node(in, node::pass);
    net_node* alts = nullptr;
    alpha_test d{node::or_, code::eq, field, 0, nullptr,
                 static_cast<uint32_t>(shape.alternatives.size()), 0};
    for (const tree_cell* c = consts; c; c = tc_right(c)) {
      if (!tc_value(c)) continue;
      shape.alternatives.push_back(tc_value_as<value_cell>(c));
      ++d.count;
      net_node* t = new_node(in, node::const_test);
      t->pred = code::eq;
      t->field = field;
      t->value = tc_value_as<value_cell>(c);
      t->next = exit;
      if (!alts) {
        alts = t;
      } else {
        net_node* o = new_node(in, node::or_);
        o->next = alts;
        o->alt = t;
        alts = o;
      }
    }
    ce->alpha.push_back(d);
    if (alts) {  // an empty disjunction links nothing: never satisfied
      if (!sharing)
        cur->next = alts;
      else if (cur->next)
        cur->next = fork(cur->next, alts);
      else
        link_first(cur, alts);
    }
    sharing = false;
    return exit;
  }

  net_node* join(net_node* cur, int n, const tree_cell* fields) {
    if (!pending) {
      if (!sharing || (cur == in.net.root && !cur->next)) return cur;
      net_node* p = new_node(in, node::pass);
      cur->next = fork(cur->next, p);
      return p;
    }
    net_node* j = new_node(in, n ? node::join : node::not_);
    net_node* r = new_node(in, node::right);
    r->next = j;
    ce->leaf = r;
    // An alpha end without successors is normally the pending output; the
    // root of a network whose first element linked nothing (an empty
    // disjunction) is not, and must not feed the join from the left.
    if (sharing && !cur->next && cur == pending) {
      cur->next = fork(j, r);
    } else if (sharing && !cur->next) {
      pending->next = j;
      cur->next = r;
    } else if (sharing) {
      pending->next = j;
      cur->next = fork(cur->next, r);
    } else {
      pending->next = j;
      cur->next = r;
    }
    net_node* last = j;
    for (occurrence o(fields); !o.done(); o.advance()) {
      const var_def* v = o.var();
      if (v->ce == n) continue;
      net_node* t = new_node(in, node::join_test);
      t->count = v->ce;
      t->pred = o.pred();
      t->bound_field = v->field;
      t->field = o.pos();
      last->next = t;
      last = t;
      ++j->count;
      ++tests;
      ce->joins.push_back(join_test_shape{t->count, t->pred, t->bound_field,
                                          t->field});
    }
    return last;
  }

  net_node* element(int n, const tree_cell* fields) {
    net_node* cur = in.net.root;
    sharing = true;
    ce = &(n ? shape.positive : shape.negative).emplace_back();
    for (const tree_cell* f = fields; f; f = tc_right(f)) {
      for (const tree_cell* t = tc_left(f); t; t = tc_right(t)) {
        const tree_cell* op = tc_left(t);
        if (t->kind == code::disj_open) {
          cur = disjunction(cur, f->kind, op);
        } else if (op && op->kind == code::constant && tc_value(op)) {
          cur = test_node(cur, node::const_test, t->kind, f->kind, 0,
                          tc_value_as<value_cell>(op));
        }
      }
    }
    if (n) {
      for (occurrence a(fields); !a.done(); a.advance()) {
        const var_def* v = a.var();
        if (v->ce != n || v->field != a.pos()) continue;
        occurrence b = a;
        for (b.advance(); !b.done(); b.advance()) {
          const var_def* w = b.var();
          if (w->ce == n && w->field == a.pos())
            cur = test_node(cur, node::intra_test, b.pred(), b.pos(), a.pos(),
                            nullptr);
        }
      }
    }
    return join(cur, n, fields);
  }
};

}  // namespace

net_node* new_node(compiler_ctx& in, uint8_t kind) {
  net_node* n = area_new<net_node>(in);
  n->kind = kind;
  ++in.net.node_count;
  return n;
}

void net_init(compiler_ctx& in) {
  if (!in.net.root) in.net.root = new_node(in, node::root);
}

void build_net(compiler_ctx& in, production* p, tree_cell* lhs) {
  net_state& s = in.net;
  s.shapes.push_back(std::make_unique<lhs_shape>());
  p->shape = s.shapes.back().get();
  builder b{in, *p->shape};
  int n = 0;
  for (const tree_cell* ce = lhs; ce; ce = tc_right(ce)) {
    if (ce->kind != code::plus) continue;
    ++n;
    net_node* out = b.element(n, tc_left(ce));
    if (n == 1) p->entry = out;
    b.pending = out;
  }
  for (const tree_cell* ce = lhs; ce; ce = tc_right(ce))
    if (ce->kind == code::minus) b.pending = b.element(0, tc_left(ce));
  net_node* t = new_node(in, node::prod);
  t->prod = p;
  b.pending->next = t;
  p->test_count = static_cast<uint8_t>(b.tests > byte_max ? byte_max : b.tests);
  // The first element hands its elements to the first node of the chain.
  net_node* first = p->entry;
  while (first && first->kind != node::join && first->kind != node::not_ &&
         first->kind != node::prod)
    first = first->next;
  if (!p->shape->positive.empty()) p->shape->positive[0].leaf = first;
  ++s.builds;
}

}  // namespace ops5
