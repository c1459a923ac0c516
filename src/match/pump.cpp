// Network interpretation: one working-memory change through the match
// network, and what the productions see of it.
//
// Invariants: a change is completely propagated before propagate_change
// returns; the only allocations are records from the pool (partial matches,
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

// The additions of the change, to the conflict set (its removals are
// out already): in decreasing dominance, those that tie placed in the
// compiled network's order.  At watch level 3 every change goes in that
// order, traced.
void hand_over(match_ctx& in) {
  pump_state& p = in.pump;
  if (p.keep_pairs) {
    if (!p.deltas.empty()) emit_in_order(in);
    for (const delta& d : p.deltas)
      if (!d.t->dead) d.t->mark = 0;
    bury(in);
    return;
  }
  std::vector<instantiation*>& adds = p.adds;
  if (adds.empty()) return;
  // (The members' partial matches lose their marks as they are placed.)
  size_t kept = 0;
  for (instantiation* i : adds)
    if (i) adds[kept++] = i;
  adds.resize(kept);
  const bool ties =
      adds.size() > 1 && order_ties(in, adds, p.adds_order, p.adds_tie);
  cs_place_batch(in, adds, ties);
  adds.clear();
  p.adds_order = order_seen::in_order;
  p.adds_tie = false;
}

}  // namespace

void propagate_change(match_ctx& in, token_code direction, wme* w) {
  if (in.values.atom_sharing) end_atom_sharing(in);
  if (in.watch.level >= 2) {
    fputs(direction == code::add ? "\t+ " : "\t- ", in.out.trace_stream);
    print_wme(in, in.out.trace_stream, w);
  }
  if (in.timing.on) start_net_clock(in);
  pump_state& p = in.pump;
  ++p.count;
  p.elem = w;
  p.dir = direction;
  p.keep_pairs = in.watch.level >= 3;
  p.deltas.clear();
  if (direction == code::add)
    add_element(in, w);
  else if (w->cells || w->matches)
    remove_element(in, w);
  hand_over(in);
  if (direction == code::del) w->pumped = 0;
  p.elem = nullptr;
  if (in.timing.on) stop_net_clock(in);
}

bool terminal_holds(match_ctx&, const production* p, const token* t) {
  return full_match_of(p, t->elems, t->count) != nullptr;
}

}  // namespace ops5
