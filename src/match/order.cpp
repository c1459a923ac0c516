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
#include <cstdint>
#include <string>
#include <utility>

#include "compiler/net.h"
#include "compiler/productions.h"
#include "core/hash.h"
#include "core/lists.h"
#include "core/output.h"
#include "core/symbols.h"
#include "core/values.h"
#include "match/alpha.h"
#include "match/beta.h"
#include "match/context.h"
#include "match/cs.h"
#include "match/mindex.h"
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

// The same over storage of its own (the compiled memories' listing).
struct flat_view {
  wme* const* e;
  const pmatch* const* nots;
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
  template <class V>
  event made(const V& t, size_t k) const {
    event e;
    for (size_t q = 1; q <= k; ++q) e.change = std::max(e.change, t.e[q]->pumped);
    for (size_t q = 1; q <= k; ++q)
      if (t.e[q]->pumped == e.change && (!e.at || r.positive[q - 1] > e.rank)) {
        e.rank = r.positive[q - 1];
        e.at = q;
      }
    return e;
  }

  template <class V>
  static size_t first_diff(const V& t, const V& u, size_t k) {
    for (size_t q = 1; q <= k; ++q)
      if (t.e[q] != u.e[q]) return q;
    return 0;
  }

  // In the memory of level k (prefixes 1..k, which differ), t before u.
  template <class V>
  bool mem_before(const V& t, const V& u, size_t k) const {
    event a = made(t, k), b = made(u, k);
    if (!a.same(b)) return a.after(b);
    return batch_before(t, u, k, a.at);
  }

  // Among what entry p made, at level j >= p, t before u.
  template <class V>
  bool batch_before(const V& t, const V& u, size_t j, size_t p) const {
    const size_t f = first_diff(t, u, j);
    assert(f && f != p);
    const bool base = f > p ? t.e[f]->pumped > u.e[f]->pumped
                            : mem_before(t, u, p - 1);
    return ((j - std::max(f, p)) & 1) ? !base : base;
  }

  // Its latest event into the memory of not node i.
  template <class V>
  event inserted(const V& t, size_t i) const {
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
  template <class V>
  bool not_before(const V& t, const V& u, size_t i) const {
    event a = inserted(t, i), b = inserted(u, i);
    if (!a.same(b)) return a.after(b);
    return not_before_within(t, u, i, a);
  }
  // The same for two of one event a.
  template <class V>
  bool not_before_within(const V& t, const V& u, size_t i,
                         const event& a) const {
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

namespace {

using keyed = keyed_member;

inline int compare_keyed(const keyed& a, const keyed& b) {
  if (a.top != b.top) return a.top > b.top ? 1 : -1;
  if (a.mid != b.mid) return a.mid > b.mid ? 1 : -1;
  return dominates(a.i, b.i);
}

// The additions of a change mostly come in a few runs, each rising or
// falling (one run per partial match whose children are joined): sorted
// by merging those runs.  False (v then in no useful order) where two
// tie or the runs are many.  Without ties the order is the one sort
// gives, since it is then the only one.
bool merge_runs(std::vector<keyed>& v, std::vector<keyed>& out) {
  const size_t n = v.size();
  std::vector<size_t> starts;  // of the runs, then n
  for (size_t g = 0; g < n;) {
    starts.push_back(g);
    if (starts.size() > n / 8 + 1) return false;
    if (g + 1 == n) break;
    const int dir = compare_keyed(v[g], v[g + 1]);
    if (dir == 0) return false;
    size_t e = g + 2;
    for (; e < n; ++e) {
      const int d = compare_keyed(v[e - 1], v[e]);
      if (d == 0) return false;
      if (d != dir) break;
    }
    g = e;
  }
  starts.push_back(n);
  for (size_t r = 0; r + 1 < starts.size(); ++r) {
    const auto b = v.begin() + static_cast<long>(starts[r]);
    const auto e = v.begin() + static_cast<long>(starts[r + 1]);
    if (e - b > 1 && compare_keyed(b[0], b[1]) < 0) std::reverse(b, e);
  }
  // Neighbouring runs merged, pair by pair.  Two equals are compared
  // when the first of them is taken, so a tie shows there.
  out.resize(n);
  while (starts.size() > 2) {
    std::vector<size_t> next;
    for (size_t r = 0; r + 1 < starts.size(); r += 2) {
      next.push_back(starts[r]);
      size_t a = starts[r], o = a;
      const size_t a_end = starts[r + 1];
      const size_t b_end = r + 2 < starts.size() ? starts[r + 2] : a_end;
      size_t b = a_end;
      while (a < a_end && b < b_end) {
        const int d = compare_keyed(v[a], v[b]);
        if (d == 0) return false;
        out[o++] = d > 0 ? v[a++] : v[b++];
      }
      while (a < a_end) out[o++] = v[a++];
      while (b < b_end) out[o++] = v[b++];
    }
    next.push_back(n);
    starts = std::move(next);
    v.swap(out);
  }
  return true;
}

bool any_tie(const std::vector<keyed>& sorted) {
  for (size_t k = 1; k < sorted.size(); ++k)
    if (compare_keyed(sorted[k - 1], sorted[k]) == 0) return true;
  return false;
}

}  // namespace

bool order_ties(match_ctx& in, std::vector<instantiation*>& adds,
                uint8_t seen, bool maybe_ties) {
  bool ties = maybe_ties;
  if (seen == order_seen::out_of_order ||
      (seen == order_seen::unknown && !cs_in_order(adds, &ties))) {
    // By the first four tags of the key, then by the rest where those
    // agree.
    std::vector<keyed>& v = in.pump.sort_keys;
    const auto keyed_of = [&v](const std::vector<instantiation*>& from) {
      v.clear();
      for (instantiation* i : from) v.push_back(keyed{i->top, i->mid, i});
    };
    keyed_of(adds);
    bool sorted = false;
    if (merge_runs(v, in.pump.sort_merged)) {
      ties = false;
      sorted = true;
      for (size_t k = 0; k < v.size(); ++k) adds[k] = v[k].i;
    } else {  // equals as sort leaves them, as they always were
      keyed_of(adds);
    }
    if (!sorted) {
      std::sort(v.begin(), v.end(), [](const keyed& a, const keyed& b) {
        return compare_keyed(a, b) > 0;
      });
      for (size_t k = 0; k < v.size(); ++k) adds[k] = v[k].i;
      ties = any_tie(v);
    }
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

// Tuples of a production's elements, flat: e[1..n] (those of the first
// k condition elements set) and the not nodes' partial matches on their
// way.
struct tuple_set {
  size_t ne, nn;  // n + 1, m + 1
  std::vector<wme*> e;
  std::vector<const pmatch*> nots;
  size_t size() const { return e.size() / ne; }
  flat_view at(size_t i) const { return {&e[i * ne], &nots[i * nn]}; }
  wme** add(wme* const* from) {
    e.insert(e.end(), from, from + ne);
    nots.resize(nots.size() + nn, nullptr);
    return &e[e.size() - ne];
  }
};

value_cell* value_at(match_ctx& in, const wme* w, int p) {
  return p < w->count ? w->fields[p] : in.values.nil_cell;
}

// The elements of a node's memory it sees, newest first.
std::vector<wme*> alpha_contents(const bnode* n) {
  std::vector<wme*> v;
  for (acell* c = alpha_list(n->amem); c; c = c->a_next)
    if (c->w->pumped > n->seen_from) v.push_back(c->w);
  std::sort(v.begin(), v.end(),
            [](const wme* a, const wme* b) { return a->pumped > b->pumped; });
  return v;
}

// Whether element w passes node x's tests against the tuple's elements.
bool joins_tuple(match_ctx& in, const bnode* x, wme* const* e, const wme* w) {
  for (const bjoin_test& t : x->tests)
    if (!t.ce || !compare_values(in, t.pred, value_at(in, w, t.field),
                                 value_at(in, e[t.ce], t.bound_field)))
      return false;
  return true;
}

// The tuples of level q from those of level q - 1 (level 1: the
// elements), through the memory index of condition element q's node.
void extend(match_ctx& in, const prod_match* pm, const tuple_set& from,
            size_t q, tuple_set& to) {
  const bnode* x = pm->positive[q - 1];
  std::vector<wme*> start(to.ne, nullptr);
  const size_t count = q == 1 ? 1 : from.size();
  for (size_t i = 0; i < count; ++i) {
    wme* const* e = q == 1 ? start.data() : from.at(i).e;
    uint32_t h = hash_seed;
    for (const bjoin_test& t : x->tests)
      if (t.pred == code::eq && !x->key_fields.empty())
        h = key_step(h, value_hash(value_at(in, e[t.ce], t.bound_field)));
    h = key_end(h);
    each_cell(x->amem, x->alpha_index, h, [&](acell* c) {
      wme* w = c->w;
      if (w->pumped <= x->seen_from || !joins_tuple(in, x, e, w)) return;
      to.add(e)[q] = w;
    });
  }
}

// The match network's not nodes' partial matches by their elements: a
// list sorted by a hash of them.
struct not_lookup {
  const bnode* node;
  std::vector<std::pair<uint64_t, const pmatch*>> by;

  static uint64_t hash(wme* const* e, size_t depth) {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (size_t q = 1; q <= depth; ++q)
      h = (h ^ reinterpret_cast<uintptr_t>(e[q])) * 0x100000001b3ull;
    return h;
  }
  explicit not_lookup(const bnode* n) : node(n) {
    std::vector<pmatch*> held;
    matches_of(n, held);
    std::vector<wme*> e(n->depth + 1u, nullptr);
    by.reserve(held.size());
    for (const pmatch* t : held) {
      for (const pmatch* u = t; u; u = u->parent)
        if (u->w) e[u->node->depth] = u->w;
      by.emplace_back(hash(e.data(), n->depth), t);
    }
    std::sort(by.begin(), by.end());
  }
  const pmatch* find(wme* const* e) const {
    const uint64_t h = hash(e, node->depth);
    auto a = std::lower_bound(by.begin(), by.end(),
                              std::make_pair(h, static_cast<const pmatch*>(nullptr)));
    for (; a != by.end() && a->first == h; ++a) {
      bool same = true;
      for (const pmatch* u = a->second; same && u; u = u->parent)
        if (u->w) same = u->w == e[u->node->depth];
      if (same) return a->second;
    }
    return nullptr;
  }
};

void print_memory(FILE* st, const tuple_set& t, const std::vector<size_t>& order,
                  size_t k) {
  if (order.empty()) {
    fputs("NULL\n", st);
    return;
  }
  for (size_t i : order) print_tags(st, t.at(i).e, static_cast<int>(k));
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
  auto node_lines = [&](const tuple_set& t, const std::vector<size_t>& order,
                        size_t k, const bnode* right, bool negated) {
    fprintf(st, "%s:\n\t", label.c_str());
    print_memory(st, t, order, k);
    ++number;
    fprintf(st, "%d:\n\t", number);
    print_elements(st, alpha_contents(right));
    label += negated ? " & -" : " & ";
    label += std::to_string(number);
  };
  tuple_set level{n + 1, m + 1, {}, {}};
  extend(in, pm, level, 1, level);
  for (size_t k = 2; k <= n + 1; ++k) {
    if (k <= n) {
      std::vector<size_t> order(level.size());
      std::vector<event> made(level.size());
      for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        made[i] = o.made(level.at(i), k - 1);
      }
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (!made[a].same(made[b])) return made[a].after(made[b]);
        return o.batch_before(level.at(a), level.at(b), k - 1, made[a].at);
      });
      node_lines(level, order, k - 1, pm->positive[k - 1], false);
    }
    if (k == n + 1) break;
    tuple_set next{n + 1, m + 1, {}, {}};
    extend(in, pm, level, k, next);
    level.e.swap(next.e);
    level.nots.swap(next.nots);
  }
  if (!m) return;
  // The full tuples with the partial matches of the not nodes they reach.
  for (size_t j = 1; j <= m; ++j) {
    not_lookup look(pm->negative[j - 1]);
    for (size_t i = 0; i < level.size(); ++i) {
      flat_view v = level.at(i);
      level.nots[i * level.nn + j] = look.find(v.e);
    }
  }
  std::vector<size_t> passing(level.size());
  for (size_t i = 0; i < passing.size(); ++i) passing[i] = i;
  for (size_t i = 1; i <= m; ++i) {
    std::vector<size_t> order = passing;
    std::vector<event> ins(level.size());
    for (size_t t : passing) ins[t] = o.inserted(level.at(t), i);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (!ins[a].same(ins[b])) return ins[a].after(ins[b]);
      return o.not_before_within(level.at(a), level.at(b), i, ins[a]);
    });
    node_lines(level, order, n, pm->negative[i - 1], true);
    // Those that pass it go on to the next.
    std::vector<size_t> on;
    for (size_t t : passing) {
      const pmatch* x = level.nots[t * level.nn + i];
      if (x && x->count == 0) on.push_back(t);
    }
    passing.swap(on);
  }
}

void list_matches(match_ctx& in, list_cell* productions) {
  for (list_cell* c = productions; c; c = c->next)
    list_compiled_memories(in, in.out.write_stream,
                           static_cast<production*>(c->p));
}

}  // namespace ops5
