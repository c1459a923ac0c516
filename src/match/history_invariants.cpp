// Invariants of the firing history: its removed and made lists.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/hash.h"
#include "match/context.h"
#include "match/cs.h"
#include "match/history.h"
#include "match/invariant_checker.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5::invariant_check {

// Confirms that the firing history and working memory agree on which elements were removed. cells
// flattens a linked list into a vector, failing on a repeated cell, and check_history passes its
// removed and made lists through it before reading their elements. It needs listed filled
// beforehand by check_wm, and fills stand_ins for its own token checks. The first fault ends the
// check.
bool checker::cells(const mem_cell* c, std::vector<const mem_cell*>& out) {
  std::unordered_set<const mem_cell*> seen;
  for (; c; c = c->link)
    if (seen.size() >= walk_limit || !seen.insert(c).second)
      return fail("historico: lista em ciclo");
    else
      out.push_back(c);
  return true;
}

bool checker::check_history() {
  for (const wme* g : in.history.stand_ins) stand_ins.insert(g);
  // One count spans the current removed list and those of the ring, so an element on two different
  // lists fails too.
  std::unordered_map<const wme*, int> held;
  auto removed = [&](const mem_cell* list) {
    std::vector<const mem_cell*> v;
    if (!cells(list, v)) return false;
    for (const mem_cell* c : v) {
      if (!listed.count(c->elem))
        return fail("historico: elemento retirado fora da memoria de trabalho");
      if (c->elem->live)
        return fail("historico: elemento retirado ainda vivo (elemento " +
                    std::to_string(c->elem->tag) + ")");
      if (++held[c->elem] > 1)
        return fail("historico: elemento retirado duas vezes");
    }
    return true;
  };
  if (!removed(in.history.removed)) return false;
  for (const history_slot& h : in.history.ring) {
    if (!removed(h.removed)) return false;
    std::vector<const mem_cell*> made;
    if (!cells(h.made, made)) return false;
    for (const mem_cell* c : made)
      if (!listed.count(c->elem))
        return fail("historico: elemento feito fora da memoria de trabalho");
    if (const instantiation* i = h.inst) {
      const token* t = i->tok;
      if (i->borrowed || !t || !t->elems || t->count < 1)
        return fail("historico: instanciacao sem token proprio");
      // Folds the tags in slot order: for tags 4 and 9, hash_step over 4, then over 9. A record
      // reused under another tag passes the pointer lookup but changes the hash.
      uint32_t id = hash_seed;
      for (int e = 1; e <= t->count; ++e) {
        const wme* w = t->elems[e];
        if (!listed.count(w) && !stand_ins.count(w))
          return fail("historico: token com elemento liberado");
        id = hash_step(id, static_cast<uint32_t>(w->tag));
      }
      if (id != t->id_hash)
        return fail("historico: token com elemento reaproveitado");
    }
  }
  // The converse of the walks above: held now has every removed element, so a dead one missing
  // from it was lost.
  for (const wme* w : listed)
    if (!w->live && !held.count(w))
      return fail(
          "memoria de trabalho: elemento retirado fora do historico "
          "(elemento " +
          std::to_string(w->tag) + ")");
  return true;
}

}  // namespace ops5::invariant_check
