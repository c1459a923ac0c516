// Invariants of the match network: alpha memories, nodes, partial
// matches and their indexes against a recount, the pool, the chains.
#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/net.h"
#include "compiler/productions.h"
#include "core/lists.h"
#include "core/poison.h"
#include "core/values.h"
#include "match/alpha.h"
#include "match/beta.h"
#include "match/context.h"
#include "match/invariant_checker.h"
#include "match/network.h"
#include "match/wm.h"

namespace ops5::invariant_check {

// Compares the stored match network with one worked out again from its definitions, between
// changes. check_network drives the work: alpha memories first, then nodes with parents before
// children, then the child and element lists, the block total and the productions. The order
// matters, because the node checks look up memories, parent nodes and parent partial matches in
// sets that the earlier checks filled. Those sets and the xlinks tally are shared checker state
// that builds up over the whole pass, and the block total at the end is compared with them. A
// check that fails ends the pass with a message.
value_cell* checker::value_at(const wme* w, int p) const {
  return p < w->count ? w->fields[p] : in.values.nil_cell;
}

// Visits the records slot by slot and hands f each record with its slot number. The limit and
// poison tests come before f, so a cyclic chain ends the walk and a freed record is not passed on.
// f must leave Next intact, since the walk reads it afterwards.
template <class R, R* R::*Next, class F>
bool checker::walk_index(const mem_index& x, const char* what, F f) {
  const hash_table& t = x.table;
  // An index that has not taken its slot array yet is valid only while it counts no records.
  if (!t.slots)
    return t.count == 0 ||
           fail(std::string(what) + ": indice vazio com registros");
  // The mask must cover exactly 2^log2 slots: log2 3 needs mask 7, and the loop below then reads
  // slots 0 to 7.
  if (t.mask != (uint32_t{1} << t.log2) - 1)
    return fail(std::string(what) + ": indice malformado");
  size_t n = 0;
  for (uint32_t i = 0; i <= t.mask; ++i)
    for (R* r = static_cast<R*>(t.slots[i]); r; r = r->*Next) {
      if (++n > walk_limit || is_poisoned(r))
        return fail(std::string(what) + ": indice em ciclo ou liberado");
      if (!f(r, i)) return false;
    }
  if (n != t.count)
    return fail(std::string(what) + ": indice com outra contagem");
  return true;
}

bool checker::check_alpha(const alpha_mem* a) {
  if (!alphas.insert(a).second) return fail("memoria alfa repetida");
  if (a->users == 0) return fail("memoria alfa sem usuarios");
  // The bound is tested first because the group number indexes the vector right after it.
  if (a->group >= in.network.groups.size() ||
      std::count(in.network.groups[a->group].mems.begin(),
                 in.network.groups[a->group].mems.end(), a) != 1)
    return fail("memoria alfa fora do seu grupo");
  const value_cell* cls = in.network.groups[a->group].value;
  // Group 0 has no value, so `tested` stays false there and the comparison below holds. A memory
  // in another group needs an equality test on field 0 whose value hashes like the group's.
  bool tested = false;
  for (const alpha_test& t : a->tests)
    if (t.field == 0 && t.kind == node::const_test && t.pred == code::eq &&
        cls && value_hash(t.value) == value_hash(cls))
      tested = true;
  if ((a->group != 0) != tested)
    return fail("memoria alfa no grupo de outra classe");
  // The list of all cells.
  std::unordered_map<const wme*, const acell*> held;
  // This walk fills `held`, which the checks below rely on. The emplace fails on a second cell for
  // the same element, while cells_seen spans all memories and catches a cell reached from two of
  // them.
  bool ok = walk_index<acell, &acell::a_next>(
      a->indexes[0], "memoria alfa", [&](acell* c, uint32_t) {
        if (c->mem != a || !live.count(c->w) || !held.emplace(c->w, c).second)
          return fail("memoria alfa: celula de elemento que nao esta vivo");
        if (!cells_seen.insert(c).second)
          return fail("memoria alfa: celula em duas memorias");
        // The comparison is strict: a memory made at change 7 may hold elements pumped at change 8
        // or later, not one pumped at 7.
        if (c->w->pumped <= a->made_at || !alpha_passes(in, a, c->w))
          return fail("memoria alfa: elemento " + std::to_string(c->w->tag) +
                      " que nao passa");
        return true;
      });
  if (!ok) return false;
  if (held.size() != a->count)
    return fail("memoria alfa: contagem de celulas errada");
  // The walk above showed that what is held belongs there. This is the other direction: each live
  // element that is visible and passes must have a cell.
  for (const wme* w : live)
    if (w->pumped > a->made_at && !held.count(w) && alpha_passes(in, a, w))
      return fail("memoria alfa: falta o elemento " + std::to_string(w->tag));
  for (size_t k = 1; k < a->indexes.size(); ++k) {
    const mem_index& x = a->indexes[k];
    size_t n = 0;
    // Shared by both kinds of link. The hash is worked out again from the element, and its low
    // bits must name the slot being walked: hash 45 with mask 7 belongs in slot 5. Looking up
    // held.count first keeps held[] from inserting an empty entry.
    auto on = [&](const acell* c, uint32_t h, uint32_t slot) {
      if (!held.count(c->w) || held[c->w] != c)
        return fail("memoria alfa: indice com celula alheia");
      if (h != element_key(in, c->w, x.key) || (h & x.table.mask) != slot)
        return fail("memoria alfa: celula fora do seu hash");
      ++n;
      return true;
    };
    // Index 1 uses the links embedded in the cell; later ones go through xlinks, which are tallied
    // here because each takes a pool block of its own.
    if (k == 1) {
      ok = walk_index<acell, &acell::k_next>(
          x, "memoria alfa",
          [&](acell* c, uint32_t i) { return on(c, c->k_hash, i); });
    } else {
      ok = walk_index<xlink, &xlink::next>(
          x, "memoria alfa", [&](xlink* l, uint32_t i) {
            ++xlinks;
            if (l->index != k)
              return fail("memoria alfa: ligacao de outro indice");
            return on(static_cast<const acell*>(l->owner), l->hash, i);
          });
    }
    if (!ok) return false;
    if (n != held.size())
      return fail("memoria alfa: indice sem todas as celulas");
  }
  for (const count_table& t : a->counts)
    if (!check_counts(a, t)) return false;
  return true;
}

bool checker::nan(const value_cell* v) {
  return v->tag == code::flt && v->fval != v->fval;
}

// Recounts by comparing each entry's values with every cell of the memory, without using the
// entry's hash, so it costs entries times cells.
bool checker::check_counts(const alpha_mem* a, const count_table& t) {
  const size_t n = t.fields.size();
  // n & (n - 1) is 0 for a power of two and also for an empty table: 8 & 7 is 0, but 6 & 5 is 4.
  if (n > max_count_fields || (t.slots.size() & (t.slots.size() - 1)))
    return fail("memoria alfa: contagem malformada");
  auto same = [&](const value_cell* const* x, const wme* w, size_t k) {
    for (size_t i = 0; i < k; ++i)
      if (!compare_values(in, code::eq, value_at(w, t.fields[i]), x[i]))
        return false;
    return true;
  };
  uint32_t used = 0;
  for (const key_count& k : t.slots) {
    if (!k.count) continue;
    ++used;
    uint32_t cells = 0;
    for (const acell* c = alpha_list(a); c; c = c->a_next)
      if (same(k.v, c->w, n)) ++cells;
    if (cells != k.count)
      return fail("memoria alfa: contagem por valores difere das celulas");
  }
  if (used != t.used) return fail("memoria alfa: contagem com outro uso");
  // Every counted cell is under its values.
  for (const acell* c = alpha_list(a); c; c = c->a_next) {
    // A NaN is unequal even to itself, so no entry can be expected to match a cell that has one at
    // a counted field. Such cells are exempt from the search below.
    bool skip = false;
    for (size_t i = 0; i < n; ++i) skip |= nan(value_at(c->w, t.fields[i]));
    if (skip) continue;
    bool found = false;
    for (const key_count& k : t.slots)
      if (k.count && same(k.v, c->w, n)) found = true;
    if (!found) return fail("memoria alfa: celula fora da contagem");
  }
  return true;
}

// `pass` is the set check_node gathered from the node's own records. Each output index must hold
// exactly that set: no record outside it, none twice, and as many as it has.
bool checker::check_outs(const bnode* n,
                         const std::unordered_set<const pmatch*>& pass) {
  for (size_t k = 0; k < n->outs.size(); ++k) {
    const mem_index& x = n->outs[k];
    std::unordered_set<const pmatch*> seen;
    auto on = [&](const pmatch* t, uint32_t h, uint32_t slot) {
      if (!pass.count(t) || !seen.insert(t).second)
        return fail("no: saida com quem nao passa");
      if (!x.key.empty() &&
          (h != match_key(in, t, x) || (h & x.table.mask) != slot))
        return fail("no: saida fora do seu hash");
      return true;
    };
    bool ok;
    // The links to follow depend on the index and the node kind. A not node's a_ links are taken
    // by its index of all partial matches, so its output index 0 runs through the b_ links.
    if (k > 0)
      ok = walk_index<xlink, &xlink::next>(x, "no", [&](xlink* l, uint32_t i) {
        ++xlinks;
        if (l->index != k) return fail("no: ligacao de outro indice");
        return on(static_cast<const pmatch*>(l->owner), l->hash, i);
      });
    else if (n->kind == bkind::not_)
      ok = walk_index<pmatch, &pmatch::b_next>(
          x, "no", [&](pmatch* t, uint32_t i) { return on(t, t->b_hash, i); });
    else
      ok = walk_index<pmatch, &pmatch::a_next>(
          x, "no", [&](pmatch* t, uint32_t i) { return on(t, t->a_hash, i); });
    if (!ok) return false;
    if (seen.size() != pass.size())
      return fail("no: saida sem todos os que passam");
  }
  return true;
}

// Needs check_alpha done for all memories and this function done for the parent, since it reads
// `alphas`, `matches` and at_node[p]. It checks the node's shape and keys first, then its records,
// then joins everything again by brute force to compare.
bool checker::check_node(const bnode* n) {
  const std::string where =
      " (no de profundidade " + std::to_string(n->depth) + ")";
  if (!alphas.count(n->amem) ||
      std::count(n->amem->succ.begin(), n->amem->succ.end(), n) != 1)
    return fail("no fora dos sucessores da sua memoria" + where);
  const bnode* p = n->parent;
  if (n->users == 0) return fail("no sem usuarios" + where);
  // Only a top node may lack a parent. The later checks on joins and not nodes count on this when
  // they read p->outs without testing p.
  if (p ? !nodes.count(p) ||
              std::count(p->children.begin(), p->children.end(), n) != 1
        : n->kind != bkind::top)
    return fail("no fora dos filhos do seu pai" + where);
  // Only joins add a positive condition element: a chain of top, not, join has depths 1, 1, 2.
  const uint16_t depth = !p                       ? 1
                         : n->kind == bkind::join ? p->depth + 1
                                                  : p->depth;
  if (n->depth != depth) return fail("no com profundidade errada" + where);
  std::vector<uint8_t> fields, token_key;
  // A test with ce 0 never holds, as `joins` below shows. One such test makes the whole node
  // impossible, and its keys are then expected to be empty even if other tests are equalities.
  const bool impossible =
      std::any_of(n->tests.begin(), n->tests.end(),
                  [](const bjoin_test& t) { return t.ce == 0; });
  for (const bjoin_test& t : n->tests) {
    if (t.ce == 0) {
      if (t.hops) return fail("no com teste impossivel malformado" + where);
      continue;
    }
    // Counts parent links from the parent up to the top or join node at depth t.ce; not nodes cost
    // a hop but are no target. With a chain of top, join, not above this node, a test on ce 1
    // passes the not and the join and gets hops 2.
    int hops = 0;
    for (const bnode* x = p; x && (x->kind == bkind::not_ || x->depth != t.ce);
         x = x->parent)
      ++hops;
    if (t.hops != hops) return fail("no com teste de salto errado" + where);
    if (t.pred == code::eq && !impossible) {
      fields.push_back(t.field);
      token_key.push_back(t.hops);
      token_key.push_back(t.bound_field);
    }
  }
  // The keys must list the equalities in the order of `tests`. Alpha index 0 is the unkeyed list
  // of all cells, so it is right only when there are no equalities.
  if (fields != n->key_fields ||
      (n->alpha_index == 0
           ? !fields.empty()
           : n->amem->indexes[static_cast<size_t>(n->alpha_index)].key !=
                 fields))
    return fail("no com chave de memoria alfa errada" + where);
  if (n->kind == bkind::join &&
      (n->parent_index < 0 ||
       static_cast<size_t>(n->parent_index) >= p->outs.size() ||
       p->outs[static_cast<size_t>(n->parent_index)].key != token_key))
    return fail("no com chave de entrada errada" + where);
  if (n->kind == bkind::not_ && n->own.key != token_key)
    return fail("no negado com chave propria errada" + where);
  if (n->kind == bkind::not_ && n->counted &&
      (n->parent_index < 0 ||
       static_cast<size_t>(n->parent_index) >= p->outs.size() ||
       p->outs[static_cast<size_t>(n->parent_index)].key != token_key))
    return fail("no negado contado com chave de entrada errada" + where);
  // Every join below it reads an index of its output (which an excised
  // production may have left unread).
  std::vector<uint32_t> readers(n->outs.size(), 0);
  // An uncounted not node reads no output index, so it is left out. The children's parent_index is
  // bounded here because the children themselves are checked only later.
  for (const bnode* c : n->children)
    if (c->kind == bkind::join || c->counted) {
      if (c->parent_index < 0 ||
          static_cast<size_t>(c->parent_index) >= n->outs.size())
        return fail("no com leitor sem memoria de saida" + where);
      ++readers[static_cast<size_t>(c->parent_index)];
    }
  for (size_t k = 0; k < n->outs.size(); ++k)
    if (readers[k] != n->outs[k].users)
      return fail("no com leitores de saida errados" + where);
  // What it holds.
  std::map<std::pair<const pmatch*, const wme*>, const pmatch*> held;
  std::unordered_set<const pmatch*> pass;
  // Its partial matches: on its index of all of them, or, where nothing
  // reads it, its parent's children or its elements' partial matches.
  const mem_index* all = n->kind == bkind::not_ ? &n->own
                         : n->outs.empty()      ? nullptr
                                                : &n->outs[0];
  // Takes one record of the node into `matches`, `held`, `pass` and at_node[n]. A record that is
  // dead or still has a mark belongs to an unfinished change and fails.
  auto one = [&](pmatch* t, uint32_t slot) {
    if (!matches.insert(t).second || t->node != n || t->dead || t->mark)
      return fail("no: casamento repetido ou alheio" + where);
    // The parent must already be in `matches`, which holds only because parent nodes are checked
    // first. It must also pass, since nothing is built on a blocked partial match.
    if (p ? !matches.count(t->parent) || t->parent->node != p ||
                !passing(t->parent)
          : t->parent != nullptr)
      return fail("no: casamento de pai errado" + where);
    // The two sides are equal in just the two wrong cases: a not node's record with an element, or
    // another node's record without one.
    if ((n->kind == bkind::not_) == (t->w != nullptr) ||
        (t->w && !live.count(t->w)))
      return fail("no: casamento com elemento errado" + where);
    if (t->w && t->w->pumped <= n->seen_from)
      return fail("no: casamento com elemento que nao ve" + where);
    if (all && !all->key.empty()) {
      // The hops of a not node's own key are counted from the parent partial match, so the hash is
      // taken there. An output key is read from the record itself.
      const uint32_t h = n->kind == bkind::not_ ? match_key(in, t->parent, *all)
                                                : match_key(in, t, *all);
      if (h != t->a_hash || (h & all->table.mask) != slot)
        return fail("no: casamento fora do seu hash" + where);
    }
    if (t->unblocked > in.pump.count || t->direct > 1)
      return fail("no: registro de passagem errado" + where);
    if (!held.emplace(std::make_pair(t->parent, t->w), t).second)
      return fail("no: casamento repetido" + where);
    if (passing(t)) pass.insert(t);
    at_node[n].push_back(t);
    return true;
  };
  bool ok = true;
  // Without an index the records are found through the parent's partial matches, or for a top node
  // through the elements of its memory. Those lists mix several nodes' records, hence the filter
  // on `node`; slot 0 is a filler that `one` does not read when `all` is null.
  if (all) {
    ok = walk_index<pmatch, &pmatch::a_next>(*all, "no", one);
  } else if (p) {
    for (const pmatch* q : at_node[p]) {
      size_t k = 0;
      for (pmatch* c = q->child; ok && c; c = c->sib_next) {
        if (++k > walk_limit || is_poisoned(c))
          return fail("no: filhos em ciclo ou liberados" + where);
        if (c->node == n) ok = one(c, 0);
      }
    }
  } else {
    for (const acell* c = alpha_list(n->amem); ok && c; c = c->a_next) {
      size_t k = 0;
      for (pmatch* u = c->w->matches; ok && u; u = u->w_next) {
        if (++k > walk_limit || is_poisoned(u))
          return fail("no: casamentos do elemento em ciclo" + where);
        if (u->node == n) ok = one(u, 0);
      }
    }
  }
  if (!ok) return false;
  if (held.size() != n->count) return fail("no: contagem errada" + where);
  // Worked out again.
  std::vector<const pmatch*> parents;
  if (p)
    for (const pmatch* t : at_node[p])
      if (passing(t)) parents.push_back(t);
  size_t expected = 0;
  // Tests a pair directly, without hashes or indexes, so that an error in those cannot hide
  // itself. Each test climbs `hops` parents from the parent partial match; with hops 0 it reads
  // the parent's own element.
  auto joins = [&](const pmatch* parent, const wme* w) {
    for (const bjoin_test& t : n->tests) {
      if (!t.ce) return false;
      const pmatch* u = parent;
      for (int h = t.hops; h > 0; --h) u = u->parent;
      if (!compare_values(in, t.pred, value_at(w, t.field),
                          value_at(u->w, t.bound_field)))
        return false;
    }
    return true;
  };
  std::vector<const wme*> right;
  for (const acell* c = alpha_list(n->amem); c; c = c->a_next)
    if (c->w->pumped > n->seen_from) right.push_back(c->w);
  if (n->kind == bkind::top) {
    for (const wme* w : right)
      if (!held.count({nullptr, w}))
        return fail("no: falta o casamento de " + std::to_string(w->tag) +
                    where);
    expected = right.size();
  } else if (n->kind == bkind::join) {
    // Tries every pair of passing parent and visible element. Each pair that joins must be held,
    // and `expected` counts them so that the comparison at the end exposes surplus records.
    for (const pmatch* q : parents)
      for (const wme* w : right)
        if (joins(q, w)) {
          ++expected;
          if (!held.count({q, w}))
            return fail("no: falta um casamento com " + std::to_string(w->tag) +
                        where);
        }
  } else {
    // A counted node holds only the partial matches that pass.
    for (const pmatch* q : parents) {
      // If two visible elements join q, an uncounted node must hold a record with count 2, while a
      // counted node may hold none. With no joining element both kinds must hold a record.
      uint32_t count = 0;
      for (const wme* w : right)
        if (joins(q, w)) ++count;
      auto f = held.find({q, nullptr});
      if (f == held.end()) {
        if (n->counted && count) continue;
        return fail("no negado: falta um casamento" + where);
      }
      if (f->second->count != count)
        return fail("no negado: contagem de bloqueios errada" + where);
      ++expected;
    }
  }
  if (expected != held.size()) return fail("no: casamentos a mais" + where);
  return check_outs(n, pass);
}

bool checker::check_network() {
  const network_state& s = in.network;
  // The recount makes sense only between changes: during one, memories and not node counts are
  // updated in phases and disagree for a while.
  if (in.pump.graveyard || in.pump.elem)
    return fail("rede: mudanca em curso entre formas");
  for (const alpha_mem* a : s.alphas)
    if (!check_alpha(a)) return false;
  // Nodes, parents first.
  std::vector<const bnode*> order(s.tops.begin(), s.tops.end());
  // Walks the tree level by level while `order` grows, so it goes by index; push_back may move the
  // vector's storage. A node met twice, or more nodes than the network lists, ends the walk, so a
  // cycle cannot run on.
  for (size_t i = 0; i < order.size(); ++i) {
    if (!nodes.insert(order[i]).second || order.size() > s.nodes.size())
      return fail("rede: arvore de nos em ciclo");
    for (const bnode* c : order[i]->children) order.push_back(c);
  }
  if (order.size() != s.nodes.size()) return fail("rede: no fora da arvore");
  // With the sizes equal and the tree's nodes distinct, finding each listed node in the tree shows
  // that both hold the same nodes.
  for (const bnode* n : s.nodes)
    if (!nodes.count(n)) return fail("rede: no fora da lista");
  for (const bnode* n : order)
    if (!check_node(n)) return false;
  // Children and elements' lists.
  std::unordered_map<const pmatch*, size_t> children;
  std::unordered_map<const wme*, size_t> of_element;
  // Tallies from the records' own parent and element fields. The lists are then walked and must
  // have the same lengths, which catches a record that names an owner but is missing from its
  // list.
  for (const pmatch* t : matches) {
    if (t->parent) ++children[t->parent];
    if (t->w) ++of_element[t->w];
  }
  for (const pmatch* t : matches) {
    size_t n = 0;
    const pmatch* prev = nullptr;
    for (const pmatch* c = t->child; c; c = c->sib_next) {
      // Membership in `matches` is tested before c's fields are read, so a stray pointer is
      // reported without being followed.
      if (++n > walk_limit || !matches.count(c) || c->parent != t ||
          c->sib_prev != prev)
        return fail("rede: lista de filhos inconsistente");
      prev = c;
    }
    if (n != children[t]) return fail("rede: filho fora da lista do pai");
  }
  for (const wme* w : listed) {
    // An element may still be listed after it has left working memory, but then it must have no
    // cells or partial matches.
    if (!live.count(w)) {
      if (w->cells || w->matches)
        return fail("rede: elemento retirado ainda na rede");
      continue;
    }
    size_t n = 0;
    const pmatch* prev = nullptr;
    for (const pmatch* t = w->matches; t; t = t->w_next) {
      if (++n > walk_limit || !matches.count(t) || t->w != w ||
          t->w_prev != prev)
        return fail("rede: lista de casamentos do elemento inconsistente");
      prev = t;
    }
    if (n != of_element[w])
      return fail("rede: casamento fora da lista do elemento");
    std::unordered_set<const alpha_mem*> in_mem;
    n = 0;
    for (const acell* c = w->cells; c; c = c->w_next) {
      if (++n > walk_limit || !cells_seen.count(c) || c->w != w ||
          !in_mem.insert(c->mem).second)
        return fail("rede: lista de celulas do elemento inconsistente");
    }
  }
  size_t cells_held = 0;
  for (const alpha_mem* a : s.alphas) cells_held += a->count;
  if (cells_held != cells_seen.size())
    return fail("rede: celula fora da lista do seu elemento");
  // Each partial match, cell and further link takes one block: 10 matches, 4 cells and 3 links
  // need 17 blocks in use. A record lost without being given back leaves the total too high. The
  // links were tallied during the index walks, so this must come after all of them.
  if (s.live_blocks != matches.size() + cells_seen.size() + xlinks)
    return fail("rede: blocos em uso diferem dos registros");
  // Productions.
  std::unordered_map<const bnode*, uint32_t> users;
  for (list_cell* c = in.prods.list; c; c = c->next) {
    const production* p = static_cast<const production*>(c->p);
    // An entry whose name now leads to another production, or to none, is passed over; its nodes
    // are not counted as used on its behalf.
    if (find_production(in, p->name) != p) continue;
    const prod_match* pm = p->match;
    if (!pm || std::count(s.prods.begin(), s.prods.end(), pm) != 1 ||
        pm->prod != p)
      return fail("rede: regra " + name(p) + " fora da rede");
    if (pm->positive.size() != p->shape->positive.size() ||
        pm->negative.size() != p->shape->negative.size() || pm->chain.empty() ||
        pm->last != pm->chain.back() ||
        std::count(pm->last->ends.begin(), pm->last->ends.end(), p) != 1)
      return fail("rede: cadeia da regra " + name(p) + " malformada");
    const bnode* prev = nullptr;
    size_t pos = 0, neg = 0;
    for (const bnode* x : pm->chain) {
      // Each node's parent must be the chain's previous one, and the first must have none. All
      // share the production's seen_from, because it decides which elements they may see.
      if (!nodes.count(x) || x->parent != prev || x->seen_from != pm->seen_from)
        return fail("rede: cadeia da regra " + name(p) + " partida");
      // neg is advanced before the ordinal is compared, so ordinals start at 1: the chain's first
      // not node is negative[0] with ordinal 1.
      if (x->kind == bkind::not_ ? pm->negative[neg++] != x || x->ordinal != neg
                                 : pm->positive[pos++] != x)
        return fail("rede: cadeia da regra " + name(p) + " fora de ordem");
      ++users[x];
      prev = x;
    }
  }
  if (s.prods.size() != static_cast<size_t>(in.prods.count))
    return fail("rede: regras na rede diferem da tabela");
  for (const bnode* n : order) {
    // `users` was tallied from the chains above. A node on no chain reads as 0 here and fails,
    // since check_node has already refused nodes without users.
    if (users[n] != n->users) return fail("rede: no com usuarios errados");
    for (const production* p : n->ends)
      if (find_production(in, p->name) != p || !p->match || p->match->last != n)
        return fail("rede: no final de regra que nao e a sua");
  }
  return true;
}

}  // namespace ops5::invariant_check
