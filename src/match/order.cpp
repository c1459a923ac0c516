// The compiled network's order, rebuilt from the match network.
//
// For one production with positive condition elements 1..n and negated
// ones 1..m (compiled order), in the compiled chain:
//
// - A partial match of elements 1..k is made at one entry: the position
//   of its newest element (the element put in by the latest change,
//   `pumped`) visited last by the walk.  Its memory holds it before every
//   partial match made by an earlier change or by an earlier entry of the
//   same change (mem_before).
// - Among those one entry p makes, at level p they come in the order of
//   their prefixes 1..p-1 in the memory the entry walked; at each later
//   level j the list from below, reversed, each extended by the elements
//   of j's memory newest first (batch_before).
// - A full partial match enters the memory of the i-th not node when it
//   is made, or when a removal lets it pass an earlier not node; the
//   latest such event counts (inserted), and among those of one event the
//   order is that of the batch below or of the earlier not node's memory,
//   reversed once per not node between (not_before).
// - What reaches the terminal from an entry comes in the order its batch
//   takes at the last node, reversed once per node that passed it on.
#include "match/order.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "compiler/net.h"
#include "compiler/productions.h"
#include "core/output.h"
#include "core/symbols.h"
#include "core/values.h"
#include "match/alpha.h"
#include "match/beta.h"
#include "match/context.h"
#include "match/cs.h"
#include "match/network.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5 {

namespace {

// ---- walk ranks ------------------------------------------------------------

void number_leaves(const net_node* n, order_state& o, uint32_t& next) {
  while (n) {
    switch (n->kind) {
      case node::fork:
        number_leaves(n->next, o, next);
        n = n->second;
        break;
      case node::or_: {  // every alternative goes on at the exit
        const net_node* x = n->alt;
        while (x && x->kind == node::const_test) x = x->next;
        n = x;
        break;
      }
      case node::join:
      case node::not_:
      case node::right:
      case node::prod:
        o.leaf_rank.emplace(n, next++);
        return;
      default:
        n = n->next;
    }
  }
}

const entry_ranks& ranks_of(match_ctx& in, const production* p) {
  order_state& o = in.order;
  if (o.builds != in.net.builds) {
    o.leaf_rank.clear();
    o.ranks.clear();
    uint32_t next = 1;
    if (in.net.root) number_leaves(in.net.root->next, o, next);
    o.builds = in.net.builds;
  }
  auto it = o.ranks.find(p);
  if (it != o.ranks.end()) return it->second;
  entry_ranks r;
  auto rank = [&](const ce_shape& c) {
    auto f = o.leaf_rank.find(c.leaf);
    return f == o.leaf_rank.end() ? 0u : f->second;
  };
  for (const ce_shape& c : p->shape->positive) r.positive.push_back(rank(c));
  for (const ce_shape& c : p->shape->negative) r.negative.push_back(rank(c));
  return o.ranks.emplace(p, std::move(r)).first->second;
}

// ---- full matches ----------------------------------------------------------

// A full match of a production: its elements e[1..n] and, by compiled
// index, the not nodes' partial matches on its way (nots[1..m]; null
// where the match network has none).
struct view {
  std::vector<wme*> e;
  std::vector<const pmatch*> nots;
};

view view_of(const prod_match* pm, const pmatch* t) {
  view v;
  v.e.assign(pm->positive.size() + 1, nullptr);
  v.nots.assign(pm->negative.size() + 1, nullptr);
  for (const pmatch* u = t; u; u = u->parent) {
    if (u->w)
      v.e[u->node->depth] = u->w;
    else
      v.nots[u->node->ordinal] = u;
  }
  return v;
}

// An event that puts a partial match in a compiled memory: a change and
// the rank of the entry within it; made at positive entry `at`, or let
// through at not node `at`.
struct event {
  uint64_t change = 0;
  uint32_t rank = 0;
  bool by_not = false;
  size_t at = 0;
  bool after(const event& x) const {
    return change != x.change ? change > x.change : rank > x.rank;
  }
  bool same(const event& x) const {
    return change == x.change && rank == x.rank;
  }
};

struct orderer {
  const entry_ranks& r;
  size_t n, m;

  // Made: the newest element's change, at its position visited last.
  event made(const view& t, size_t k) const {
    event e;
    for (size_t q = 1; q <= k; ++q) e.change = std::max(e.change, t.e[q]->pumped);
    for (size_t q = 1; q <= k; ++q)
      if (t.e[q]->pumped == e.change && (!e.at || r.positive[q - 1] > e.rank)) {
        e.rank = r.positive[q - 1];
        e.at = q;
      }
    return e;
  }

  static size_t first_diff(const view& t, const view& u, size_t k) {
    for (size_t q = 1; q <= k; ++q)
      if (t.e[q] != u.e[q]) return q;
    return 0;
  }

  // In the memory of level k (prefixes 1..k, which differ), t before u.
  bool mem_before(const view& t, const view& u, size_t k) const {
    event a = made(t, k), b = made(u, k);
    if (!a.same(b)) return a.after(b);
    return batch_before(t, u, k, a.at);
  }

  // Among what entry p made, at level j >= p, t before u.
  bool batch_before(const view& t, const view& u, size_t j, size_t p) const {
    const size_t f = first_diff(t, u, j);
    assert(f && f != p);
    const bool base = f > p ? t.e[f]->pumped > u.e[f]->pumped
                            : mem_before(t, u, p - 1);
    return ((j - std::max(f, p)) & 1) ? !base : base;
  }

  // Its latest event into the memory of not node i.
  event inserted(const view& t, size_t i) const {
    event best = made(t, n);
    for (size_t j = 1; j < i; ++j) {
      const pmatch* x = t.nots[j];
      if (!x || !x->unblocked || !x->direct) continue;
      event e{x->unblocked, r.negative[j - 1], true, j};
      if (e.after(best)) best = e;
    }
    return best;
  }

  // In the memory of not node i, t before u.
  bool not_before(const view& t, const view& u, size_t i) const {
    event a = inserted(t, i), b = inserted(u, i);
    if (!a.same(b)) return a.after(b);
    if (!a.by_not) {
      const bool b2 = batch_before(t, u, n, a.at);
      return ((i - 1) & 1) ? !b2 : b2;
    }
    const bool b2 = not_before(t, u, a.at);
    return ((i - a.at - 1) & 1) ? !b2 : b2;
  }

  // Two changes of one entry of the change at the terminal: t first.
  bool emitted_before(const view& t, const view& u, bool by_not,
                      size_t at) const {
    if (!by_not) {
      const bool b = batch_before(t, u, n, at);
      return ((m + 1) & 1) ? !b : b;
    }
    const bool b = not_before(t, u, at);
    return ((m - at + 1) & 1) ? !b : b;
  }
};

// ---- the changes of a change -----------------------------------------------

struct item {
  production* p;
  const prod_match* pm;
  pmatch* t;
  uint8_t dir;
  view v;
  uint32_t rank = 0;  // of its entry
  bool by_not = false;
  size_t at = 0;
  size_t pair = 0;  // 1 + the index of the other item of a pair
  bool shown = true;
};

bool in_memory(const alpha_mem* a, const wme* w) {
  for (const acell* c = w->cells; c; c = c->w_next)
    if (c->mem == a) return true;
  return false;
}

// The entry at which the compiled network makes the item's change.
void place_item(match_ctx& in, item& it) {
  const entry_ranks& r = ranks_of(in, it.p);
  const pump_state& ps = in.pump;
  const wme* w = ps.elem;
  const bool adding = ps.dir == code::add;
  if (adding == (it.dir == code::add)) {
    // Made (or taken out) at the positions of the change's element:
    // made at the one visited last, taken out at the first.
    for (size_t q = 1; q < it.v.e.size(); ++q) {
      if (it.v.e[q] != w) continue;
      const uint32_t k = r.positive[q - 1];
      if (!it.at || (adding ? k > it.rank : k < it.rank)) {
        it.rank = k;
        it.at = q;
      }
    }
    it.by_not = false;
    return;
  }
  // Blocked by the added element at the first not node where it blocks,
  // or let through by the removed one at the last where it blocked.
  it.by_not = true;
  for (size_t j = 1; j < it.v.nots.size(); ++j) {
    const pmatch* x = it.v.nots[j];
    if (!x) continue;
    bool blocker;
    if (adding) {
      const bnode* nn = x->node;
      blocker = in_memory(nn->amem, w) && w->pumped > nn->seen_from &&
                tests_pass(in, nn, x->parent, w);
    } else {
      blocker = x->unblocked == ps.count && x->direct;
    }
    if (!blocker) continue;
    const uint32_t k = r.negative[j - 1];
    if (!it.at || (adding ? k < it.rank : k > it.rank)) {
      it.rank = k;
      it.at = j;
    }
  }
}

void trace_item(match_ctx& in, const item& it) {
  FILE* f = in.out.trace_stream;
  fputs(it.dir == code::add ? "\t+ " : "\t- ", f);
  print_symbol(in, f, it.p->name);
  fputs(", ", f);
  print_tags(f, it.v.e.data(), static_cast<int>(it.v.e.size() - 1));
}

// Sorts items of one change into the compiled order.
void sort_items(match_ctx& in, std::vector<item*>& items) {
  std::stable_sort(items.begin(), items.end(), [&](const item* a,
                                                   const item* b) {
    if (a->rank != b->rank) return a->rank < b->rank;
    if (a == b) return false;
    const entry_ranks& r = ranks_of(in, a->p);
    orderer o{r, a->pm->positive.size(), a->pm->negative.size()};
    return o.emitted_before(a->v, b->v, a->by_not, a->at);
  });
}

}  // namespace

void emit_in_order(match_ctx& in) {
  pump_state& ps = in.pump;
  std::vector<item> items;
  std::vector<size_t> first_of(ps.deltas.size(), 0);
  for (size_t d = 0; d < ps.deltas.size(); ++d) {
    const delta& x = ps.deltas[d];
    if (x.dead) continue;
    first_of[d] = items.size();
    for (production* p : x.at->ends)
      items.push_back(item{p, p->match, x.t, x.dir, view_of(p->match, x.t)});
  }
  for (item& it : items) place_item(in, it);
  // Pairs: an addition and its removal in the same change.
  for (size_t d = 0; d < ps.deltas.size(); ++d) {
    const delta& x = ps.deltas[d];
    if (x.dead || !x.pair) continue;
    const size_t plus = first_of[x.pair - 1], minus = first_of[d];
    for (size_t k = 0; k < x.at->ends.size(); ++k) {
      item& a = items[plus + k];
      item& b = items[minus + k];
      a.pair = minus + k + 1;
      b.pair = plus + k + 1;
      a.shown = b.shown = a.rank < b.rank;
    }
  }
  std::vector<item*> order;
  for (item& it : items)
    if (it.shown) order.push_back(&it);
  sort_items(in, order);
  for (item* it : order) {
    trace_item(in, *it);
    if (it->pair) continue;  // came and went
    if (it->dir == code::add)
      cs_place(in, cs_make_match(in, it->p, it->t));
    else
      cs_remove_match(in, it->p, it->t);
  }
}

bool order_ties(match_ctx& in, std::vector<instantiation*>& adds) {
  bool ties = false;
  if (!cs_in_order(adds, &ties)) {
    std::sort(adds.begin(), adds.end(),
              [](const instantiation* a, const instantiation* b) {
                return dominates(a, b) > 0;
              });
    cs_in_order(adds, &ties);
  }
  if (!ties) return false;
  // Each run of members that tie in the compiled network's order.
  for (size_t g = 0; g < adds.size();) {
    size_t e = g + 1;
    while (e < adds.size() && dominates(adds[g], adds[e]) == 0) ++e;
    if (e - g > 1) {
      std::vector<item> items;
      for (size_t k = g; k < e; ++k) {
        instantiation* i = adds[k];
        items.push_back(item{i->prod, i->prod->match, i->net, code::add,
                             view_of(i->prod->match, i->net)});
      }
      for (item& it : items) place_item(in, it);
      std::vector<item*> order;
      for (item& it : items) order.push_back(&it);
      sort_items(in, order);
      std::vector<instantiation*> run;
      for (item* it : order)
        run.push_back(adds[g + static_cast<size_t>(it - items.data())]);
      std::copy(run.begin(), run.end(), adds.begin() + static_cast<long>(g));
    }
    g = e;
  }
  return true;
}

// ---- the compiled memories -------------------------------------------------

namespace {

// The elements of a memory newest first.
std::vector<wme*> alpha_contents(const bnode* n) {
  std::vector<wme*> v;
  for (acell* c = alpha_list(n->amem); c; c = c->a_next)
    if (c->w->pumped > n->seen_from) v.push_back(c->w);
  std::sort(v.begin(), v.end(),
            [](const wme* a, const wme* b) { return a->pumped > b->pumped; });
  return v;
}

// Every combination of elements of positive condition elements 1..k that
// passes their join tests.
void positive_matches(match_ctx& in, const prod_match* pm, size_t k,
                      std::vector<view>& out) {
  std::vector<std::vector<wme*>> mems;
  for (size_t q = 0; q < k; ++q) mems.push_back(alpha_contents(pm->positive[q]));
  const lhs_shape& sh = *pm->prod->shape;
  view cur;
  cur.e.assign(pm->positive.size() + 1, nullptr);
  cur.nots.assign(pm->negative.size() + 1, nullptr);
  auto extend = [&](auto& self, size_t q) -> void {
    if (q > k) {
      out.push_back(cur);
      return;
    }
    for (wme* w : mems[q - 1]) {
      bool ok = true;
      for (const join_test_shape& j : sh.positive[q - 1].joins) {
        if (j.ce < 1 || j.ce >= q) {  // an element it does not hold
          ok = false;
          break;
        }
        const wme* u = cur.e[j.ce];
        value_cell* nil = in.values.nil_cell;
        value_cell* a = j.field < w->count ? w->fields[j.field] : nil;
        value_cell* b = j.bound_field < u->count ? u->fields[j.bound_field] : nil;
        if (!compare_values(in, j.pred, a, b)) {
          ok = false;
          break;
        }
      }
      if (!ok) continue;
      cur.e[q] = w;
      self(self, q + 1);
    }
    cur.e[q] = nullptr;
  };
  extend(extend, 1);
}

// Whether the full match passes negated element j (compiled index).
bool passes_not(match_ctx& in, const prod_match* pm, const view& t, size_t j) {
  const bnode* nn = pm->negative[j - 1];
  const ce_shape& c = pm->prod->shape->negative[j - 1];
  value_cell* nil = in.values.nil_cell;
  for (acell* cell = alpha_list(nn->amem); cell; cell = cell->a_next) {
    const wme* w = cell->w;
    if (w->pumped <= nn->seen_from) continue;
    bool joins = true;
    for (const join_test_shape& x : c.joins) {
      if (x.ce < 1 || x.ce >= t.e.size()) {
        joins = false;
        break;
      }
      const wme* u = t.e[x.ce];
      value_cell* a = x.field < w->count ? w->fields[x.field] : nil;
      value_cell* b = x.bound_field < u->count ? u->fields[x.bound_field] : nil;
      if (!compare_values(in, x.pred, a, b)) {
        joins = false;
        break;
      }
    }
    if (joins) return false;
  }
  return true;
}

// The match network's not node partial matches on a full match's way,
// before not node i.
void find_nots(const prod_match* pm, view& t, size_t i) {
  const pmatch* cur = nullptr;
  for (const bnode* x : pm->chain) {
    if (x->kind != bkind::not_) {
      const pmatch* found = nullptr;
      for (const pmatch* u = t.e[x->depth]->matches; u && !found; u = u->w_next)
        if (u->node == x && u->parent == cur) found = u;
      if (!found) return;
      cur = found;
    } else {
      if (x->ordinal >= i) return;
      const pmatch* c = cur->child;
      while (c && c->node != x) c = c->sib_next;
      if (!c) return;
      t.nots[x->ordinal] = c;
      if (c->count) return;
      cur = c;
    }
  }
}

void print_memory(FILE* st, const std::vector<view>& v, size_t k) {
  if (v.empty()) {
    fputs("NULL\n", st);
    return;
  }
  for (const view& t : v) print_tags(st, t.e.data(), static_cast<int>(k));
}

void print_elements(FILE* st, const std::vector<wme*>& v) {
  fputs("(", st);
  for (size_t i = 0; i < v.size(); ++i)
    fprintf(st, i ? " %d" : "%d", v[i]->tag);
  fputs(")\n", st);
}

}  // namespace

void list_compiled_memories(match_ctx& in, FILE* st, production* p) {
  const prod_match* pm = p->match;
  if (!pm) return;
  const size_t n = pm->positive.size(), m = pm->negative.size();
  const entry_ranks& r = ranks_of(in, p);
  orderer o{r, n, m};
  std::string label = "1";
  int number = 1;
  auto node_lines = [&](const std::vector<view>& left, size_t k,
                        const bnode* right, bool negated) {
    fprintf(st, "%s:\n\t", label.c_str());
    print_memory(st, left, k);
    ++number;
    fprintf(st, "%d:\n\t", number);
    print_elements(st, alpha_contents(right));
    label += negated ? " & -" : " & ";
    label += std::to_string(number);
  };
  for (size_t k = 2; k <= n; ++k) {
    std::vector<view> left;
    positive_matches(in, pm, k - 1, left);
    std::sort(left.begin(), left.end(), [&](const view& a, const view& b) {
      return o.mem_before(a, b, k - 1);
    });
    node_lines(left, k - 1, pm->positive[k - 1], false);
  }
  if (!m) return;
  std::vector<view> full;
  positive_matches(in, pm, n, full);
  for (size_t i = 1; i <= m; ++i) {
    std::vector<view> left;
    for (view& t : full) {
      bool passes = true;
      for (size_t j = 1; passes && j < i; ++j) passes = passes_not(in, pm, t, j);
      if (!passes) continue;
      find_nots(pm, t, i);
      left.push_back(t);
    }
    std::sort(left.begin(), left.end(), [&](const view& a, const view& b) {
      return o.not_before(a, b, i);
    });
    node_lines(left, n, pm->negative[i - 1], true);
  }
}

}  // namespace ops5
