// RETE network nodes and the builder.
//
// Sharing: a test node is reused when it is a member of the current
// node's successor list (forks read as list cells: first branch a member,
// second the rest) with the same kind, predicate, positions and equal
// value.  Once one test of a condition element is new, every later test
// of that element is new too.  The pending output is the node that the
// next join (or the prod_node) hangs from.  Condition code also comes from
// program images: a test without its value or variable is skipped.
// Each test made (or reused) and each join test is recorded in the
// production's shape as it is linked.
#include "compiler/net.h"

#include "compiler/condition_code.h"
#include "compiler/context.h"
#include "compiler/productions.h"
#include "compiler/vars.h"
#include "core/area.h"
#include "core/values.h"

namespace ops5 {

namespace {

// A variable occurrence: a variable test (with its variable) of a field.
struct occurrence {
  const condition_code& code;
  std::span<const cond_field> fields;
  size_t f = 0;  // the field, fields.size() when done
  size_t t = 0;  // the test within it

  occurrence(const condition_code& c, record_list<cond_field> run)
      : code(c), fields(c.of(run)) {
    settle();
  }
  bool done() const { return f == fields.size(); }
  void advance() {
    ++t;
    settle();
  }
  // Moves to the first qualifying test at or after the current one.
  void settle() {
    for (; f < fields.size(); ++f, t = 0) {
      std::span<const cond_test> tests = code.of(fields[f].tests);
      for (; t < tests.size(); ++t)
        if (tests[t].kind == cond_test_kind::variable && tests[t].var) return;
    }
  }
  const cond_test& test() const { return code.of(fields[f].tests)[t]; }
  uint8_t pos() const { return fields[f].position; }
  uint8_t pred() const { return test().pred; }
  const var_def* var() const { return test().var; }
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

  net_node* disjunction(net_node* cur, uint8_t field,
                        std::span<value_cell* const> consts) {
    ++tests;
    net_node* exit = new_node(in, node::pass);
    net_node* alts = nullptr;
    alpha_test d{node::or_, code::eq,
                 field,     0,
                 nullptr,   static_cast<uint32_t>(shape.alternatives.size()),
                 0};
    for (value_cell* c : consts) {
      if (!c) continue;
      shape.alternatives.push_back(c);
      ++d.count;
      net_node* t = new_node(in, node::const_test);
      t->pred = code::eq;
      t->field = field;
      t->value = c;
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

  net_node* join(net_node* cur, int n, const condition_code& code,
                 record_list<cond_field> fields) {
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
    for (occurrence o(code, fields); !o.done(); o.advance()) {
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
      ce->joins.push_back(
          join_test_shape{t->count, t->pred, t->bound_field, t->field});
    }
    return last;
  }

  net_node* element(int n, const condition_code& code,
                    record_list<cond_field> fields) {
    net_node* cur = in.net.root;
    sharing = true;
    ce = &(n ? shape.positive : shape.negative).emplace_back();
    for (const cond_field& f : code.of(fields)) {
      for (const cond_test& t : code.of(f.tests)) {
        if (t.kind == cond_test_kind::disjunction)
          cur = disjunction(cur, f.position, code.of(t.alternatives));
        else if (t.kind == cond_test_kind::constant && t.value)
          cur =
              test_node(cur, node::const_test, t.pred, f.position, 0, t.value);
      }
    }
    if (n) {
      for (occurrence a(code, fields); !a.done(); a.advance()) {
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
    return join(cur, n, code, fields);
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

void build_net(compiler_ctx& in, production* p, const condition_code& lhs) {
  net_state& s = in.net;
  s.shapes.push_back(std::make_unique<lhs_shape>());
  p->shape = s.shapes.back().get();
  builder b{in, *p->shape};
  int n = 0;
  for (const condition_element& ce : lhs.elements) {
    if (ce.kind != ce_kind::positive) continue;
    ++n;
    net_node* out = b.element(n, lhs, ce.fields);
    if (n == 1) p->entry = out;
    b.pending = out;
  }
  for (const condition_element& ce : lhs.elements)
    if (ce.kind == ce_kind::negated) b.pending = b.element(0, lhs, ce.fields);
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
