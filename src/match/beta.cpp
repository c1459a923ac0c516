// Beta nodes of the match network: chains, partial matches, activations.
#include "match/beta.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "compiler/productions.h"
#include "core/hash.h"
#include "core/values.h"
#include "match/alpha.h"
#include "match/context.h"
#include "match/cs.h"
#include "match/mindex.h"
#include "match/wm.h"

namespace ops5 {

namespace {

value_cell* value_at(match_ctx& in, const wme* w, int p) {
  return p < w->count ? w->fields[p] : in.values.nil_cell;
}

// Parents up from a partial match of node n to the one whose element
// matched condition element ce.
int hops_to(const bnode* n, int ce) {
  int h = 0;
  while (n->kind == bkind::not_ || n->depth != ce) {
    n = n->parent;
    ++h;
  }
  return h;
}

// The values a node's tests compare, read once for a walk over many
// partial matches (one element) or many elements (one partial match):
// one side of each test.  Nodes with more tests read them as they go.
constexpr size_t held_tests = 16;

struct one_side {
  const value_cell* v[held_tests];
  bool held;
};

void element_side(match_ctx& in, const bnode* n, const wme* w, one_side& s) {
  s.held = n->tests.size() <= held_tests;
  for (size_t i = 0; s.held && i < n->tests.size(); ++i)
    s.v[i] = value_at(in, w, n->tests[i].field);
}

void match_side(match_ctx& in, const bnode* n, const pmatch* parent,
                one_side& s) {
  s.held = n->tests.size() <= held_tests;
  for (size_t i = 0; s.held && i < n->tests.size(); ++i) {
    const bjoin_test& t = n->tests[i];
    s.v[i] = t.ce ? value_at(in, element_up(parent, t.hops), t.bound_field)
                  : nullptr;
  }
}

// The tests with the element's values held.
bool pass_with_element(match_ctx& in, bnode* n, const one_side& e,
                       const pmatch* parent, const wme* w) {
  n->tests_made += n->tests.empty() ? 0 : 1;
  if (!e.held) return tests_pass(in, n, parent, w);
  for (size_t i = 0; i < n->tests.size(); ++i) {
    const bjoin_test& t = n->tests[i];
    if (!t.ce ||
        !compare_values(in, t.pred, e.v[i],
                        value_at(in, element_up(parent, t.hops), t.bound_field)))
      return false;
  }
  return true;
}

// The tests with the partial match's values held.
bool pass_with_match(match_ctx& in, bnode* n, const one_side& m,
                     const pmatch* parent, const wme* w) {
  n->tests_made += n->tests.empty() ? 0 : 1;
  if (!m.held) return tests_pass(in, n, parent, w);
  for (size_t i = 0; i < n->tests.size(); ++i) {
    const bjoin_test& t = n->tests[i];
    if (!m.v[i] || !compare_values(in, t.pred, value_at(in, w, t.field), m.v[i]))
      return false;
  }
  return true;
}

// ---- partial matches on indexes ------------------------------------------

using out0_ops = pmatch;  // (for readability below)

void push_xlink(match_ctx& in, mem_index& x, uint32_t k, pmatch* t,
                uint32_t h) {
  xlink* l = static_cast<xlink*>(pool_take(in));
  *l = xlink{};
  l->owner = t;
  l->index = k;
  l->sibling = t->extra;
  t->extra = l;
  index_push<xlink, &xlink::next, &xlink::prev, &xlink::hash>(in, x, l, h);
}

void free_xlinks(match_ctx& in, pmatch* t) {
  for (xlink* l = t->extra; l;) {
    xlink* next = l->sibling;
    pool_give(in, l);
    l = next;
  }
  t->extra = nullptr;
}

// On the output indexes of its node (a passing partial match).
void link_outs(match_ctx& in, bnode* x, pmatch* t) {
  for (size_t k = 0; k < x->outs.size(); ++k) {
    mem_index& ix = x->outs[k];
    const uint32_t h = match_key(in, t, ix);
    if (k > 0)
      push_xlink(in, ix, static_cast<uint32_t>(k), t, h);
    else if (x->kind == bkind::not_)
      index_push<pmatch, &pmatch::b_next, &pmatch::b_prev, &pmatch::b_hash>(
          in, ix, t, h);
    else
      index_push<pmatch, &pmatch::a_next, &pmatch::a_prev, &pmatch::a_hash>(
          in, ix, t, h);
  }
}

void unlink_outs(match_ctx& in, bnode* x, pmatch* t) {
  if (!x->outs.empty()) {
    if (x->kind == bkind::not_)
      index_unlink<pmatch, &pmatch::b_next, &pmatch::b_prev, &pmatch::b_hash>(
          x->outs[0], t);
    else
      index_unlink<pmatch, &pmatch::a_next, &pmatch::a_prev, &pmatch::a_hash>(
          x->outs[0], t);
  }
  for (xlink* l = t->extra; l; l = l->sibling)
    index_unlink<xlink, &xlink::next, &xlink::prev, &xlink::hash>(
        x->outs[l->index], l);
  free_xlinks(in, t);
}

// The hash a partial match of x has on output index k (match_key of it).
uint32_t out_hash(match_ctx& in, const bnode* x, size_t k, const pmatch* t) {
  if (x->outs[k].key.empty()) return 0;
  if (k == 0) return x->kind == bkind::not_ ? t->b_hash : t->a_hash;
  for (const xlink* l = t->extra; l; l = l->sibling)
    if (l->index == k) return l->hash;
  return match_key(in, t, x->outs[k]);
}

// Calls f on the passing partial matches of x on output index k under a
// hash (all of them on an index without key).
template <class F>
void each_out(const bnode* x, size_t k, uint32_t h, F f) {
  const mem_index& ix = x->outs[k];
  const bool keyed = !ix.key.empty();
  if (k > 0) {
    for (xlink* l = index_chain<xlink>(ix, h); l; l = l->next)
      if (!keyed || l->hash == h) f(static_cast<pmatch*>(l->owner));
  } else if (x->kind == bkind::not_) {
    for (pmatch* t = index_chain<pmatch>(ix, h); t; t = t->b_next)
      if (!keyed || t->b_hash == h) f(t);
  } else {
    for (pmatch* t = index_chain<pmatch>(ix, h); t; t = t->a_next)
      if (!keyed || t->a_hash == h) f(t);
  }
}

// ---- making and taking out -------------------------------------------------

// t passes x from now on: the productions ending at x see it.
void passes(match_ctx& in, bnode* x, pmatch* t) {
  pump_state& p = in.pump;
  if (p.keep_pairs) {
    p.deltas.push_back(delta{t, x, code::add, 0, 0});
    t->mark = static_cast<uint32_t>(p.deltas.size());
    return;
  }
  for (production* prod : x->ends) {
    instantiation* i = cs_make_match(in, prod, t);
    // Compared with the one made before while both are at hand, so that
    // the change's end need not read them all again to see their order.
    if (!p.adds.empty() && p.adds_order == order_seen::in_order) {
      const int d = dominates(p.adds.back(), i);
      if (d < 0) p.adds_order = order_seen::out_of_order;
      if (d == 0) p.adds_tie = true;
    }
    p.adds.push_back(i);
  }
  t->mark = static_cast<uint32_t>(p.adds.size());
}

// t no longer passes x.
void stops(match_ctx& in, bnode* x, pmatch* t) {
  pump_state& p = in.pump;
  const uint32_t pair = t->mark;
  t->mark = 0;
  if (p.keep_pairs) {
    p.deltas.push_back(delta{t, x, code::del, 0, pair});
    return;
  }
  if (pair) {  // came and went in this change: nothing to show
    p.adds_order = order_seen::unknown;  // the pair seen may have gone
    for (size_t k = 1; k <= x->ends.size(); ++k) {
      free_instantiation(in, p.adds[pair - k]);
      p.adds[pair - k] = nullptr;
    }
    return;
  }
  cs_remove_members_of(in, t);
}

// A partial match out of the network: freed, or in the graveyard until
// the change is handed over.
void dispose(match_ctx& in, pmatch* t) {
  if (in.pump.keep_pairs) {
    t->dead = 1;
    t->sib_next = in.pump.graveyard;
    in.pump.graveyard = t;
    return;
  }
  free_xlinks(in, t);
  pool_give(in, t);
}

void link_child(pmatch* parent, pmatch* t) {
  t->sib_prev = nullptr;
  t->sib_next = parent->child;
  if (parent->child) parent->child->sib_prev = t;
  parent->child = t;
}

void unlink_child(pmatch* t) {
  if (!t->parent) return;
  if (t->sib_prev)
    t->sib_prev->sib_next = t->sib_next;
  else
    t->parent->child = t->sib_next;
  if (t->sib_next) t->sib_next->sib_prev = t->sib_prev;
  t->sib_next = t->sib_prev = nullptr;
}

void unlink_element(pmatch* t) {
  wme* w = t->w;
  if (t->w_prev)
    t->w_prev->w_next = t->w_next;
  else
    w->matches = t->w_next;
  if (t->w_next) t->w_next->w_prev = t->w_prev;
  t->w_next = t->w_prev = nullptr;
}

pmatch* new_match(match_ctx& in, bnode* x, pmatch* parent) {
  pmatch* t = static_cast<pmatch*>(pool_take(in));
  *t = pmatch{};
  t->parent = parent;
  t->node = x;
  if (parent) link_child(parent, t);
  ++x->count;
  return t;
}

// (parent, w) at a top or join node.
pmatch* new_join_match(match_ctx& in, bnode* x, pmatch* parent, wme* w) {
  pmatch* t = new_match(in, x, parent);
  t->w = w;
  t->tag = w->tag;
  t->unblocked = in.pump.count;
  t->w_prev = nullptr;
  t->w_next = w->matches;
  if (w->matches) w->matches->w_prev = t;
  w->matches = t;
  link_outs(in, x, t);
  return t;
}

bool visible(const bnode* n, const wme* w) {
  return w->pumped > n->seen_from;
}

bool in_memory(const alpha_mem* a, const wme* w);

// A counted node reads a partial match's blockers off the cells of its
// key's chain, up to the first.  Where the cells that are no blockers run
// long (many with the <> test's value) the chain would be read again at
// each change: past scan_limit of them the node counts by values from
// then on, from its memory's count tables.
constexpr uint32_t scan_limit = 16;

void tally(match_ctx& in, bnode* n) {
  alpha_mem* a = n->amem;
  if (!n->key_fields.empty())
    n->key_counts = alpha_counts_for(in, a, n->key_fields);
  if (n->except_test >= 0) {
    std::vector<uint8_t> fields = n->key_fields;
    fields.push_back(n->tests[static_cast<size_t>(n->except_test)].field);
    n->except_counts = alpha_counts_for(in, a, fields);
  }
  n->tallied = true;
}

// Elements of n's memory that join the not node's parent partial match
// (for a counted node, whether any does: 0 or 1 until it counts).
uint32_t count_blockers(match_ctx& in, bnode* n, const pmatch* parent,
                        uint32_t h) {
  const pump_state& p = in.pump;
  const alpha_mem* a = n->amem;
  if (n->counted) {
    if (!n->tallied && !n->tests.empty()) {
      one_side m;
      match_side(in, n, parent, m);
      uint32_t others = 0;
      bool blocked = false, long_run = false;
      cells_until(a, n->alpha_index, h, [&](const acell* c) {
        if (p.skip_elem && c->w == p.elem) return false;
        if (pass_with_match(in, n, m, parent, c->w)) return blocked = true;
        return long_run = ++others > scan_limit;
      });
      if (!long_run) return blocked;
      tally(in, n);
    }
    const value_cell* v[max_count_fields];
    size_t k = 0;
    for (const bjoin_test& t : n->tests)
      if (t.pred == code::eq)
        v[k++] = value_at(in, element_up(parent, t.hops), t.bound_field);
    uint32_t count = n->key_counts < 0
                         ? a->count
                         : count_of(in, a->counts[static_cast<size_t>(n->key_counts)], v);
    if (n->except_counts >= 0) {
      const bjoin_test& t = n->tests[static_cast<size_t>(n->except_test)];
      v[k] = value_at(in, element_up(parent, t.hops), t.bound_field);
      count -= count_of(in, a->counts[static_cast<size_t>(n->except_counts)], v);
    }
    if (p.skip_elem && p.elem && in_memory(a, p.elem) &&
        tests_pass(in, n, parent, p.elem))
      --count;
    return count;
  }
  uint32_t count = 0;
  one_side m;
  match_side(in, n, parent, m);
  each_cell(n->amem, n->alpha_index, h, [&](acell* c) {
    const wme* w = c->w;
    if (!visible(n, w) || (p.skip_elem && w == p.elem)) return;
    if (pass_with_match(in, n, m, parent, w)) ++count;
  });
  return count;
}

bool in_memory(const alpha_mem* a, const wme* w) {
  for (const acell* c = w->cells; c; c = c->w_next)
    if (c->mem == a) return true;
  return false;
}

// parent's partial match at not node n, with its count of blockers
// (0 for a counted node, which makes only those that pass).
pmatch* new_not_match(match_ctx& in, bnode* n, pmatch* parent, uint32_t h,
                      uint32_t count) {
  pmatch* t = new_match(in, n, parent);
  index_push<pmatch, &pmatch::a_next, &pmatch::a_prev, &pmatch::a_hash>(
      in, n->own, t, h);
  t->count = count;
  const pump_state& p = in.pump;
  if (p.dir == code::del) {
    // Made as a removal let it through: the removal's element, which no
    // longer counts, may have been one of its blockers.
    t->unblocked = p.count;
    t->direct = p.elem && visible(n, p.elem) && in_memory(n->amem, p.elem) &&
                tests_pass(in, n, parent, p.elem);
  }
  if (t->count == 0) link_outs(in, n, t);
  return t;
}

void remove_match(match_ctx& in, pmatch* t);

// t passes x from now on: x's children take it, and the productions that
// end at x see it.
void arrive(match_ctx& in, bnode* x, pmatch* t) {
  if (!x->ends.empty()) passes(in, x, t);
  for (bnode* c : x->children) {
    ++c->activations;
    if (c->kind == bkind::not_) {
      const uint32_t h =
          c->own.key.empty() ? 0
          : c->parent_index >= 0
              ? out_hash(in, x, static_cast<size_t>(c->parent_index), t)
              : match_key(in, t, c->own);
      const uint32_t count = count_blockers(in, c, t, h);
      if (c->counted && count) continue;  // it holds no blocked ones
      pmatch* u = new_not_match(in, c, t, h, count);
      if (u->count == 0) arrive(in, c, u);
      continue;
    }
    const uint32_t h =
        c->key_fields.empty()
            ? 0
            : out_hash(in, x, static_cast<size_t>(c->parent_index), t);
    const bool tested = !c->tests.empty();
    one_side m;
    m.held = false;
    if (tested) match_side(in, c, t, m);
    each_cell(c->amem, c->alpha_index, h, [&](acell* cell) {
      wme* w = cell->w;
      if (!visible(c, w) || (tested && !pass_with_match(in, c, m, t, w)))
        return;
      arrive(in, c, new_join_match(in, c, t, w));
    });
  }
}

// t stops passing its not node: what was built on it goes.
void block(match_ctx& in, bnode* n, pmatch* t) {
  unlink_outs(in, n, t);
  while (t->child) remove_match(in, t->child);
  if (!n->ends.empty()) stops(in, n, t);
}

void remove_match(match_ctx& in, pmatch* t) {
  while (t->child) remove_match(in, t->child);
  bnode* x = t->node;
  const bool was_passing = passing(t);
  if (x->kind == bkind::not_) {
    index_unlink<pmatch, &pmatch::a_next, &pmatch::a_prev, &pmatch::a_hash>(
        x->own, t);
    if (was_passing) unlink_outs(in, x, t);
  } else {
    unlink_outs(in, x, t);
  }
  if (was_passing && !x->ends.empty()) stops(in, x, t);
  unlink_child(t);
  if (t->w) unlink_element(t);
  --x->count;
  dispose(in, t);
}

// Frees a partial match outside a change (its node goes): no child left.
void free_match(match_ctx& in, pmatch* t) {
  assert(!t->child);
  unlink_child(t);
  if (t->w) unlink_element(t);
  free_xlinks(in, t);
  pool_give(in, t);
}

// ---- building chains -------------------------------------------------------

bool same_tests(const std::vector<bjoin_test>& a,
                const std::vector<bjoin_test>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].pred != b[i].pred || a[i].field != b[i].field ||
        a[i].bound_field != b[i].bound_field || a[i].ce != b[i].ce)
      return false;
  return true;
}

// The index of node x's output by a key (made when new).
int out_index_for(bnode* x, const std::vector<uint8_t>& key) {
  for (size_t k = 0; k < x->outs.size(); ++k)
    if (x->outs[k].key == key) return static_cast<int>(k);
  assert(x->count == 0);  // a node gets children while its memory is empty
  x->outs.emplace_back();
  x->outs.back().key = key;
  return static_cast<int>(x->outs.size() - 1);
}

// The node of kind `kind` below parent (a top node without) for a
// condition element: the one there is, when it tests the same and was
// made for the same changes, else a new one.
bnode* node_for(match_ctx& in, bnode* parent, uint8_t kind, const ce_shape& ce,
                const lhs_shape& sh, uint64_t seen_from) {
  network_state& s = in.network;
  // A test of an element the partial match does not hold (an image may
  // name one) never passes: it keeps ce 0.
  const int holds = !parent ? 0 : parent->depth;
  bool impossible = false;
  std::vector<bjoin_test> tests;
  for (const join_test_shape& j : ce.joins) {
    const bool held = j.ce >= 1 && j.ce <= holds;
    impossible |= !held;
    tests.push_back(bjoin_test{
        j.pred, j.field, j.bound_field,
        static_cast<uint8_t>(held ? hops_to(parent, j.ce) : 0),
        static_cast<uint8_t>(held ? j.ce : 0)});
  }
  std::sort(tests.begin(), tests.end(),
            [](const bjoin_test& a, const bjoin_test& b) {
              if (a.ce != b.ce) return a.ce < b.ce;
              if (a.bound_field != b.bound_field)
                return a.bound_field < b.bound_field;
              if (a.field != b.field) return a.field < b.field;
              return a.pred < b.pred;
            });
  alpha_mem* a = alpha_for(in, ce, sh);
  const std::vector<bnode*>& among = parent ? parent->children : s.tops;
  for (bnode* n : among)
    if (n->kind == kind && n->amem == a && n->seen_from == seen_from &&
        same_tests(n->tests, tests)) {
      alpha_release(in, a);
      ++n->users;
      return n;
    }
  bnode* n = new bnode;
  n->kind = kind;
  n->parent = parent;
  n->amem = a;
  n->seen_from = seen_from;
  n->tests = tests;
  n->depth = static_cast<uint16_t>(
      !parent ? 1 : (kind == bkind::join ? parent->depth + 1 : parent->depth));
  n->users = 1;
  std::vector<uint8_t> token_key;
  for (const bjoin_test& t : tests)
    if (t.pred == code::eq && !impossible) {
      n->key_fields.push_back(t.field);
      token_key.push_back(t.hops);
      token_key.push_back(t.bound_field);
    }
  n->alpha_index = alpha_index_for(in, a, n->key_fields);
  if (kind == bkind::not_) {
    n->own.key = token_key;
    // Equalities and at most one <>: the blockers are counted by values.
    std::vector<uint8_t> fields;
    int except = -1;
    bool countable = !impossible;
    for (size_t i = 0; countable && i < tests.size(); ++i) {
      if (tests[i].pred == code::eq)
        fields.push_back(tests[i].field);
      else if (tests[i].pred == code::ne && except < 0)
        except = static_cast<int>(i);
      else
        countable = false;
    }
    // Counts tell only of the cells a node sees: all, when it comes while
    // its memory is empty.
    if (countable && a->count == 0 &&
        fields.size() + (except >= 0) <= max_count_fields) {
      n->counted = true;
      n->parent_index = out_index_for(parent, token_key);
      ++parent->outs[static_cast<size_t>(n->parent_index)].users;
      n->except_test = except;
    }
  }
  if (kind == bkind::join) {
    n->parent_index = out_index_for(parent, token_key);
    ++parent->outs[static_cast<size_t>(n->parent_index)].users;
  }
  // Deeper nodes first: an element entering a memory that feeds two
  // nodes of one chain joins below before it arrives above.
  auto at = std::find_if(a->succ.begin(), a->succ.end(),
                         [&](const bnode* m) { return m->depth < n->depth; });
  a->succ.insert(at, n);
  if (parent)
    parent->children.push_back(n);
  else
    s.tops.push_back(n);
  s.nodes.push_back(n);
  return n;
}

void release_node(match_ctx& in, bnode* n) {
  assert(n->users > 0);
  if (--n->users) return;
  assert(n->children.empty() && n->ends.empty());
  std::vector<pmatch*> held;
  matches_of(n, held);
  for (pmatch* t : held) free_match(in, t);
  network_state& s = in.network;
  auto drop = [](std::vector<bnode*>& v, bnode* x) {
    v.erase(std::find(v.begin(), v.end(), x));
  };
  if (n->parent) {
    drop(n->parent->children, n);
    if (n->parent_index >= 0)
      --n->parent->outs[static_cast<size_t>(n->parent_index)].users;
  } else {
    drop(s.tops, n);
  }
  drop(n->amem->succ, n);
  drop(s.nodes, n);
  alpha_release(in, n->amem);
  for (mem_index& x : n->outs) release_table(in, x.table);
  release_table(in, n->own.table);
  delete n;
}

}  // namespace

network_state::~network_state() {
  for (bnode* n : nodes) delete n;
  for (alpha_mem* a : alphas) delete a;
  for (prod_match* p : prods) delete p;
}

network_state& network_state::operator=(network_state&& o) noexcept {
  if (this == &o) return *this;
  this->~network_state();
  new (this) network_state;
  std::swap(alphas, o.alphas);
  std::swap(nodes, o.nodes);
  std::swap(tops, o.tops);
  std::swap(prods, o.prods);
  std::swap(groups, o.groups);
  std::swap(pool, o.pool);
  std::swap(free_slots, o.free_slots);
  std::swap(live_blocks, o.live_blocks);
  return *this;
}

void matches_of(const bnode* n, std::vector<pmatch*>& out) {
  const mem_index* all = n->kind == bkind::not_ ? &n->own
                         : n->outs.empty()      ? nullptr
                                                : &n->outs[0];
  if (all) {
    const hash_table& t = all->table;
    for (uint32_t i = 0; t.slots && i <= t.mask; ++i)
      for (pmatch* m = static_cast<pmatch*>(t.slots[i]); m; m = m->a_next)
        out.push_back(m);
  } else if (n->parent) {
    std::vector<pmatch*> above;
    matches_of(n->parent, above);
    for (const pmatch* p : above)
      for (pmatch* c = p->child; c; c = c->sib_next)
        if (c->node == n) out.push_back(c);
  } else {
    for (const acell* c = alpha_list(n->amem); c; c = c->a_next)
      for (pmatch* u = c->w->matches; u; u = u->w_next)
        if (u->node == n) out.push_back(u);
  }
}

uint32_t match_key(match_ctx& in, const pmatch* t, const mem_index& x) {
  uint32_t h = hash_seed;
  for (size_t i = 0; i + 1 < x.key.size(); i += 2)
    h = key_step(h, value_hash(value_at(in, element_up(t, x.key[i]),
                                        x.key[i + 1])));
  return key_end(h);
}

bool tests_pass(match_ctx& in, const bnode* n, const pmatch* parent,
                const wme* w) {
  for (const bjoin_test& t : n->tests)
    if (!t.ce || !compare_values(in, t.pred, value_at(in, w, t.field),
                        value_at(in, element_up(parent, t.hops),
                                 t.bound_field)))
      return false;
  return true;
}

int elements_of(const pmatch* t, wme** out) {
  const int depth = t->node->depth;
  for (; t; t = t->parent)
    if (t->w) out[t->node->depth] = t->w;
  return depth;
}

pmatch* full_match_of(const production* p, wme* const* elems, int n) {
  const prod_match* pm = p->match;
  if (!pm || n != static_cast<int>(pm->positive.size()) || n < 1) return nullptr;
  const bnode* at_n = pm->positive[static_cast<size_t>(n - 1)];
  // Among the partial matches of the last positive element, the one whose
  // elements are these; then through the not nodes after it, each passing.
  pmatch* found = nullptr;
  for (pmatch* u = elems[n]->matches; u && !found; u = u->w_next) {
    if (u->node != at_n) continue;
    bool same = true;
    int e = n;
    for (const pmatch* v = u; same && v; v = v->parent)
      if (v->w) same = v->w->tag == elems[e--]->tag;
    if (same) found = u;
  }
  if (!found) return nullptr;
  size_t k = 0;
  while (pm->chain[k] != at_n) ++k;
  for (++k; k < pm->chain.size(); ++k) {
    pmatch* c = found->child;
    while (c && c->node != pm->chain[k]) c = c->sib_next;
    if (!c || c->count) return nullptr;
    found = c;
  }
  return found;
}

void network_install(match_ctx& in, production* p) {
  const lhs_shape& sh = *p->shape;
  prod_match* pm = new prod_match;
  pm->prod = p;
  pm->seen_from = in.pump.count;
  // A negated element goes as soon as the elements that bind its
  // variables are in, never before an earlier negated one.
  std::vector<int> level;
  int at_least = 1;
  for (const ce_shape& c : sh.negative) {
    int l = 1;
    for (const join_test_shape& j : c.joins)
      if (j.ce <= sh.positive.size()) l = std::max<int>(l, j.ce);
    at_least = std::max(at_least, l);
    level.push_back(at_least);
  }
  size_t next_not = 0;
  bnode* x = nullptr;
  uint32_t ordinal = 0;
  for (size_t k = 0; k < sh.positive.size(); ++k) {
    x = node_for(in, x, k ? bkind::join : bkind::top, sh.positive[k], sh,
                 pm->seen_from);
    pm->chain.push_back(x);
    pm->positive.push_back(x);
    while (next_not < sh.negative.size() &&
           level[next_not] == static_cast<int>(k + 1)) {
      x = node_for(in, x, bkind::not_, sh.negative[next_not], sh,
                   pm->seen_from);
      x->ordinal = ++ordinal;
      pm->chain.push_back(x);
      pm->negative.push_back(x);
      ++next_not;
    }
  }
  assert(next_not == sh.negative.size());
  pm->last = x;
  x->ends.push_back(p);
  p->match = pm;
  in.network.prods.push_back(pm);
}

void network_remove(match_ctx& in, production* p) {
  prod_match* pm = p->match;
  if (!pm) return;
  bnode* last = pm->last;
  std::vector<pmatch*> full;
  matches_of(last, full);
  for (pmatch* t : full)
    if (passing(t)) cs_remove_match(in, p, t);
  last->ends.erase(std::find(last->ends.begin(), last->ends.end(), p));
  for (size_t i = pm->chain.size(); i-- > 0;) release_node(in, pm->chain[i]);
  auto& v = in.network.prods;
  v.erase(std::find(v.begin(), v.end(), pm));
  delete pm;
  p->match = nullptr;
}

void join_element(match_ctx& in, bnode* j, wme* w) {
  ++j->activations;
  if (j->kind == bkind::top) {
    arrive(in, j, new_join_match(in, j, nullptr, w));
    return;
  }
  const bnode* x = j->parent;
  if (!x->count) return;
  const size_t k = static_cast<size_t>(j->parent_index);
  const uint32_t h = j->key_fields.empty() ? 0 : element_key(in, w, j->key_fields);
  const bool tested = !j->tests.empty();
  one_side e;
  e.held = false;
  if (tested) element_side(in, j, w, e);
  // What arrives below j goes to j's memory, not x's: the walk is safe.
  each_out(x, k, h, [&](pmatch* t) {
    if (!tested || pass_with_element(in, j, e, t, w))
      arrive(in, j, new_join_match(in, j, t, w));
  });
}

// A counted not node's partial matches that w blocks now go.
void counted_block(match_ctx& in, bnode* n, wme* w) {
  if (!n->count) return;
  const uint32_t h = n->key_fields.empty() ? 0 : element_key(in, w, n->key_fields);
  const bool keyed = !n->own.key.empty(), tested = !n->tests.empty();
  one_side e;
  e.held = false;
  if (tested) element_side(in, n, w, e);
  for (pmatch* t = index_chain<pmatch>(n->own, h); t;) {
    pmatch* next = t->a_next;
    if ((!keyed || t->a_hash == h) &&
        (!tested || pass_with_element(in, n, e, t->parent, w)))
      remove_match(in, t);
    t = next;
  }
}

// The parent's partial matches w blocked that no element blocks now
// pass.  w is still in n's memory: a partial match it joins has the
// equalities' values K of w, and its other blockers are the other cells
// with K (w's siblings) whose <> value differs from its own.  Without a
// sibling every one w joins passes; with siblings of two <> values every
// one is blocked still; with siblings all of one value g0, those whose
// <> value is g0 pass (unless w has g0 too: then it blocked none).
void counted_unblock(match_ctx& in, bnode* n, wme* w) {
  const pump_state& p = in.pump;
  const bnode* x = n->parent;
  if (!x->count) return;
  const size_t k = static_cast<size_t>(n->parent_index);
  const uint32_t h = n->key_fields.empty() ? 0 : element_key(in, w, n->key_fields);
  // The siblings first: most often they leave every one blocked, and the
  // parent's partial matches of w's key need not be read at all.
  const alpha_mem* a = n->amem;
  const bjoin_test* ex =
      n->except_test >= 0 ? &n->tests[static_cast<size_t>(n->except_test)] : nullptr;
  auto value = [&](const wme* c, const bjoin_test& t) { return value_at(in, c, t.field); };
  auto sibling = [&](const acell* c) {
    if (c->w == w) return false;
    for (const bjoin_test& t : n->tests)
      if (t.pred == code::eq &&
          !compare_values(in, code::eq, value(c->w, t), value(w, t)))
        return false;
    return true;
  };
  const value_cell* g0 = nullptr;
  bool blocked_still = false;
  if (!n->tallied) {
    uint32_t same = 0;
    bool long_run = false;
    cells_until(a, n->alpha_index, h, [&](const acell* c) {
      if (!sibling(c)) return false;
      if (!ex) return blocked_still = true;
      const value_cell* g = value(c->w, *ex);
      if (!g0) {
        g0 = g;
        return false;
      }
      if (!compare_values(in, code::eq, g, g0)) return blocked_still = true;
      return long_run = ++same > scan_limit;
    });
    if (long_run) {
      tally(in, n);
      g0 = nullptr;
      blocked_still = false;
    }
  }
  if (n->tallied) {
    const value_cell* v[max_count_fields];
    size_t keys = 0;
    for (const bjoin_test& t : n->tests)
      if (t.pred == code::eq) v[keys++] = value(w, t);
    const uint32_t with_k =
        n->key_counts < 0
            ? a->count
            : count_of(in, a->counts[static_cast<size_t>(n->key_counts)], v);
    if (with_k > 1) {
      if (!ex) return;
      const acell* c = cells_until(a, n->alpha_index, h, sibling);
      if (!c) return;  // (with_k counts w: a sibling is there)
      g0 = value(c->w, *ex);
      v[keys] = g0;
      if (count_of(in, a->counts[static_cast<size_t>(n->except_counts)], v) + 1 !=
          with_k)
        return;  // the siblings differ among themselves
    }
  }
  if (blocked_still) return;
  if (g0 && compare_values(in, code::eq, value(w, *ex), g0)) return;
  const bool tested = !n->tests.empty();
  one_side e;
  e.held = false;
  if (tested) element_side(in, n, w, e);
  std::vector<pmatch*>& found = in.pump.unblocking;
  found.clear();
  each_out(x, k, h, [&](pmatch* q) {
    // One made during this removal was counted without w; one that w
    // joins had no partial match here, being blocked; with siblings, only
    // those whose <> value is theirs pass.
    if (q->unblocked != p.count && (!tested || pass_with_element(in, n, e, q, w)) &&
        (!g0 || compare_values(in, code::eq,
                               value_at(in, element_up(q, ex->hops), ex->bound_field),
                               g0)))
      found.push_back(q);
  });
  // What arrives below n goes to n's memory, not x's: what was found stays.
  for (pmatch* q : found) {
    const uint32_t hq = n->own.key.empty() ? 0 : match_key(in, q, n->own);
    arrive(in, n, new_not_match(in, n, q, hq, 0));
  }
  found.clear();
}

void block_by(match_ctx& in, bnode* n, wme* w) {
  if (!visible(n, w)) return;
  ++n->activations;
  if (n->counted) {
    counted_block(in, n, w);
    return;
  }
  if (!n->count) return;
  const uint32_t h = n->key_fields.empty() ? 0 : element_key(in, w, n->key_fields);
  const bool keyed = !n->own.key.empty(), tested = !n->tests.empty();
  one_side e;
  e.held = false;
  if (tested) element_side(in, n, w, e);
  for (pmatch* t = index_chain<pmatch>(n->own, h); t; t = t->a_next) {
    if ((keyed && t->a_hash != h) ||
        (tested && !pass_with_element(in, n, e, t->parent, w)))
      continue;
    if (t->count++ == 0) block(in, n, t);
  }
}

void unblock_by(match_ctx& in, bnode* n, wme* w) {
  if (!visible(n, w)) return;
  ++n->activations;
  if (n->counted) {
    counted_unblock(in, n, w);
    return;
  }
  if (!n->count) return;
  const pump_state& p = in.pump;
  const uint32_t h = n->key_fields.empty() ? 0 : element_key(in, w, n->key_fields);
  const bool keyed = !n->own.key.empty();
  one_side e;
  element_side(in, n, w, e);
  for (pmatch* t = index_chain<pmatch>(n->own, h); t; t = t->a_next) {
    // Made during this removal: its count never held the element.
    if ((keyed && t->a_hash != h) || t->unblocked == p.count) continue;
    if (!pass_with_element(in, n, e, t->parent, w)) continue;
    assert(t->count > 0);
    if (--t->count) continue;
    t->unblocked = p.count;
    t->direct = 1;
    link_outs(in, n, t);
    arrive(in, n, t);
  }
}

void remove_matches_of(match_ctx& in, wme* w) {
  while (pmatch* t = w->matches) {
    if (t->w_next) __builtin_prefetch(t->w_next, 1);
    remove_match(in, t);
  }
}

size_t network_bytes(const match_ctx& in) {
  const network_state& s = in.network;
  auto vec = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
  size_t n = vec(s.alphas) + vec(s.nodes) + vec(s.tops) + vec(s.prods) +
             vec(s.groups);
  for (const alpha_group& g : s.groups) n += vec(g.mems);
  for (const alpha_mem* a : s.alphas) {
    n += sizeof *a + vec(a->tests) + vec(a->alternatives) + vec(a->indexes) +
         vec(a->succ);
    for (const mem_index& x : a->indexes) n += vec(x.key);
  }
  for (const bnode* b : s.nodes) {
    n += sizeof *b + vec(b->tests) + vec(b->key_fields) + vec(b->outs) +
         vec(b->children) + vec(b->ends) + vec(b->own.key);
    for (const mem_index& x : b->outs) n += vec(x.key);
  }
  for (const prod_match* p : s.prods)
    n += sizeof *p + vec(p->chain) + vec(p->positive) + vec(p->negative);
  return n;
}

void bury(match_ctx& in) {
  pump_state& p = in.pump;
  while (pmatch* t = p.graveyard) {
    p.graveyard = t->sib_next;
    free_xlinks(in, t);
    pool_give(in, t);
  }
}

}  // namespace ops5
