// Network interpretation: one working-memory change through the match
// network, and what the productions see of it.
//
// Invariants: a change is completely propagated before pumpwme returns;
// the only allocations are records from the pool (partial matches,
// cells, links), instantiations from their free list, and the slot arrays
// of an index that grows.  The changes of partial matches at productions'
// terminals are gathered during the change and handed to the conflict
// set at its end, in the order the compiled network makes them whenever
// that order shows (traces, ties: match/order.h).
#include "match/pump.h"

#include <vector>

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
#include "match/order.h"
#include "match/timing.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5 {

namespace {

void add_element(match_ctx& in, wme* w) {
  pump_state& p = in.pump;
  w->pumped = p.count;
  alpha_memories_of(in, w, p.memories);
  // One memory after the other, so that an element in two memories of a
  // chain joins each once.
  p.skip_elem = true;
  for (alpha_mem* a : p.memories) {
    cell_add(in, a, w);
    for (bnode* n : a->succ)
      if (n->kind != bkind::not_) join_element(in, n, w);
  }
  p.skip_elem = false;
  for (alpha_mem* a : p.memories)
    for (bnode* n : a->succ)
      if (n->kind == bkind::not_) block_by(in, n, w);
}

void remove_element(match_ctx& in, wme* w) {
  pump_state& p = in.pump;
  p.skip_elem = true;
  for (acell* c = w->cells; c; c = c->w_next)
    for (bnode* n : c->mem->succ)
      if (n->kind == bkind::not_) unblock_by(in, n, w);
  remove_matches_of(in, w);
  while (acell* c = w->cells) {
    w->cells = c->w_next;
    cell_remove(in, c);
  }
  p.skip_elem = false;
}

// The changes at the terminals, to the conflict set: removals first (an
// addition never has the identity of a removal of the same change), then
// additions, those that tie placed in the compiled network's order.
void hand_over(match_ctx& in) {
  pump_state& p = in.pump;
  if (in.out.watch_level >= 3) {
    emit_in_order(in);
    return;
  }
  for (const delta& d : p.deltas)
    if (!d.dead && d.dir == code::del)
      for (production* prod : d.at->ends) cs_remove_match(in, prod, d.t);
  std::vector<instantiation*>& adds = p.adds;
  adds.clear();
  for (const delta& d : p.deltas)
    if (!d.dead && d.dir == code::add)
      for (production* prod : d.at->ends)
        adds.push_back(cs_make_match(in, prod, d.t));
  if (adds.size() > 1) order_ties(in, adds);
  for (instantiation* i : adds) cs_place(in, i);
}

}  // namespace

void pumpwme(match_ctx& in, token_code direction, wme* w) {
  if (in.values.atom_sharing) end_atom_sharing(in);
  if (in.out.watch_level >= 2) {
    fputs(direction == code::add ? "\t+ " : "\t- ", in.out.trace_stream);
    print_wme(in, in.out.trace_stream, w);
  }
  if (in.timing.on) start_net_clock(in);
  pump_state& p = in.pump;
  ++p.count;
  p.elem = w;
  p.dir = direction;
  p.keep_pairs = in.out.watch_level >= 3;
  p.deltas.clear();
  if (direction == code::add)
    add_element(in, w);
  else if (w->cells || w->matches)
    remove_element(in, w);
  if (!p.deltas.empty()) hand_over(in);
  for (const delta& d : p.deltas)
    if (!d.t->dead) d.t->mark = 0;
  bury(in);
  if (direction == code::del) w->pumped = 0;
  p.elem = nullptr;
  if (in.timing.on) stop_net_clock(in);
}

bool terminal_holds(match_ctx& in, const production* p, const token* t) {
  (void)in;
  const prod_match* pm = p->match;
  if (!pm || t->count != static_cast<int>(pm->positive.size())) return false;
  const int n = t->count;
  const bnode* at_n = pm->positive[static_cast<size_t>(n - 1)];
  // Its partial match at the last positive element: among those of that
  // element, the one whose elements are the token's.
  const pmatch* found = nullptr;
  for (const pmatch* u = t->elems[n]->matches; u && !found; u = u->w_next) {
    if (u->node != at_n) continue;
    const pmatch* v = u;
    bool same = true;
    for (int e = n; same && v; v = v->parent) {
      if (!v->w) continue;
      same = v->w->tag == t->elems[e]->tag;
      --e;
    }
    if (same) found = u;
  }
  if (!found) return false;
  // Then through the not nodes after it, each passing.
  size_t k = 0;
  while (k < pm->chain.size() && pm->chain[k] != at_n) ++k;
  for (++k; k < pm->chain.size(); ++k) {
    const pmatch* c = found->child;
    while (c && c->node != pm->chain[k]) c = c->sib_next;
    if (!c || c->count) return false;
    found = c;
  }
  return true;
}

}  // namespace ops5
