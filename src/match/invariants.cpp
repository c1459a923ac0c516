// Consistency checks of the match state.
//
// Every record is validated before it is followed: a pointer is looked up
// among the records its owner holds (the elements of wm_list, the partial
// matches of a node, the members of the set) before anything of it is
// read, and every walk is bounded, so that a broken state is reported
// instead of crashing the check.  Nothing here is shared with the code it
// checks beyond the public hashes, comparisons and alpha tests: what every
// node must hold is worked out again from its parent and its alpha
// memory.
#include "match/invariants.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/net.h"
#include "compiler/productions.h"
#include "core/hash.h"
#include "core/lists.h"
#include "core/poison.h"
#include "core/symbols.h"
#include "core/values.h"
#include "match/alpha.h"
#include "match/beta.h"
#include "match/chains.h"
#include "match/context.h"
#include "match/cs.h"
#include "match/history.h"
#include "match/mindex.h"
#include "match/network.h"
#include "match/pump.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5 {

namespace {

// A list longer than this is taken for a cycle.
constexpr size_t walk_limit = size_t{1} << 26;

// The order-preserving code of a tag in a packed key word; 0: no tag.
uint64_t packed(time_tag t) {
  return static_cast<uint64_t>(static_cast<uint32_t>(t) ^ 0x80000000U);
}

struct checker {
  match_ctx& in;
  std::string fault;

  // Working memory.
  std::unordered_set<const wme*> listed;  // wm_list
  std::unordered_set<const wme*> live;
  std::unordered_set<const wme*> stand_ins;
  // The match network.
  std::unordered_set<const alpha_mem*> alphas;
  std::unordered_set<const bnode*> nodes;
  std::unordered_set<const pmatch*> matches;
  std::unordered_map<const bnode*, std::vector<const pmatch*>> at_node;
  std::unordered_set<const acell*> cells_seen;
  size_t xlinks = 0;
  // Conflict set.
  std::unordered_set<const instantiation*> members;

  explicit checker(match_ctx& i) : in(i) {}

  bool fail(const std::string& what) {
    if (fault.empty()) fault = what;
    return false;
  }

  std::string name(const production* p) const {
    return p ? symbol_name(in, p->name) : "?";
  }
  static std::string tags(wme* const* e, int n) {
    std::string s = "(";
    for (int i = 1; i <= n; ++i) {
      if (i > 1) s += ' ';
      s += std::to_string(e[i]->tag);
    }
    s += ')';
    return s;
  }
  static std::string tags(const token* t) { return tags(t->elems, t->count); }
  std::string tags(const instantiation* m) const {
    wme* e[max_elements + 1];
    return tags(e, inst_elements(m, e));
  }

  // ---- working memory -----------------------------------------------------

  bool value_alive(const value_cell* v) const {
    if (!v || is_poisoned(v) || v->refs < 1) return false;
    return v->tag == code::atom || v->tag == code::integer ||
           v->tag == code::flt;
  }

  bool check_wm() {
    const wm_state& s = in.wm;
    const wme* prev = nullptr;
    time_tag last = 0;
    for (const wme* w = s.head; w; w = w->next) {
      if (listed.size() >= walk_limit || !listed.insert(w).second)
        return fail("memoria de trabalho: lista em ciclo");
      if (is_poisoned(w))
        return fail("memoria de trabalho: elemento liberado na lista");
      if (w->prev != prev)
        return fail("memoria de trabalho: ligacoes da lista inconsistentes");
      auto id = [w] { return " (elemento " + std::to_string(w->tag) + ")"; };
      if (w->tag <= last || w->tag >= s.next_time_tag)
        return fail("memoria de trabalho: etiquetas fora de ordem" + id());
      last = w->tag;
      if (w->live > 1 || !w->fields || w->count < 1 || w->count > max_field + 1)
        return fail("memoria de trabalho: elemento malformado" + id());
      for (int i = 0; i < w->count; ++i)
        if (!value_alive(w->fields[i]))
          return fail("memoria de trabalho: elemento com valor liberado" +
                      id());
      if (w->live) live.insert(w);
      prev = w;
    }
    if (s.tail != prev)
      return fail("memoria de trabalho: fim da lista inconsistente");
    // The tag index.
    const wm_tag_index& x = s.by_tag;
    const size_t n = x.slots.size();
    if (x.count != listed.size() || (n & (n - 1)) != 0 || x.count * 2 > n ||
        (x.count == 0) != (n == 0))
      return fail("indice de etiquetas: tamanho difere da memoria de trabalho");
    size_t filled = 0;
    for (const wme* w : x.slots)
      if (w) {
        ++filled;
        if (!listed.count(w))
          return fail("indice de etiquetas: elemento fora da lista");
      }
    if (filled != listed.size())
      return fail("indice de etiquetas: entradas diferem da lista");
    for (const wme* w = s.head; w; w = w->next)
      if (find_wme(in, w->tag) != w)
        return fail("indice de etiquetas: elemento " + std::to_string(w->tag) +
                    " nao achado pela etiqueta");
    return true;
  }

  // A list of memory cells (a history list), bounded.
  bool cells(const mem_cell* c, std::vector<const mem_cell*>& out) {
    std::unordered_set<const mem_cell*> seen;
    for (; c; c = c->link)
      if (seen.size() >= walk_limit || !seen.insert(c).second)
        return fail("historico: lista em ciclo");
      else
        out.push_back(c);
    return true;
  }

  bool check_history() {
    for (const wme* g : in.history.stand_ins) stand_ins.insert(g);
    std::unordered_map<const wme*, int> held;
    auto removed = [&](const mem_cell* list) {
      std::vector<const mem_cell*> v;
      if (!cells(list, v)) return false;
      for (const mem_cell* c : v) {
        if (!listed.count(c->elem))
          return fail(
              "historico: elemento retirado fora da memoria de trabalho");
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
    for (const wme* w : listed)
      if (!w->live && !held.count(w))
        return fail(
            "memoria de trabalho: elemento retirado fora do historico "
            "(elemento " +
            std::to_string(w->tag) + ")");
    return true;
  }

  // ---- conflict set ---------------------------------------------------------

  // The elements of a member, read only when they are known elements (or
  // anything, for a set filled outside the network).
  bool member_readable(const instantiation* m, bool network) {
    if (m->borrowed) {
      if (!network || !matches.count(m->net)) return false;
      const pmatch* t = m->net;
      if (!passing(t) || !nodes.count(t->node)) return false;
      for (const pmatch* u = t; u; u = u->parent) {
        if (!matches.count(u)) return false;
        if (u->w && !live.count(u->w)) return false;
      }
      return true;
    }
    const token* t = m->tok;
    if (!t || !t->elems || t->count < 1) return false;
    if (!network) return true;
    for (int i = 1; i <= t->count; ++i)
      if (!live.count(t->elems[i])) return false;
    return true;
  }

  bool check_key(const instantiation* m) {
    wme* e[max_elements + 1];
    const int n = inst_elements(m, e);
    if (m->key_length != n || !m->recency_key ||
        (n <= inline_key) != (m->recency_key == m->key_space))
      return fail("conjunto de conflitos: chave de recencia malformada");
    std::vector<time_tag> lex, mea;
    for (int k = 1; k <= n; ++k) lex.push_back(e[k]->tag);
    mea = lex;
    std::sort(lex.begin(), lex.end(), std::greater<>());
    std::sort(mea.begin() + 1, mea.end(), std::greater<>());
    const std::vector<time_tag> key(m->recency_key, m->recency_key + n);
    if (key != lex && key != mea)
      return fail("conjunto de conflitos: chave de recencia difere do token");
    uint64_t word[2] = {0, 0};
    for (int k = 0; k < 4 && k < n; ++k)
      word[k / 2] |= packed(key[static_cast<size_t>(k)]) << (k % 2 ? 0 : 32);
    if (m->top != word[0] || m->mid != word[1])
      return fail("conjunto de conflitos: chave de recencia mal resumida");
    return true;
  }

  bool check_tree(const std::vector<const instantiation*>& list) {
    const cs_state& s = in.cs;
    if (s.root && s.root->parent)
      return fail("conjunto de conflitos: raiz da arvore com pai");
    // In-order walk with an explicit stack, bounded by the members.
    std::vector<const instantiation*> order, stack;
    for (const instantiation* x = s.root; x || !stack.empty();) {
      while (x) {
        if (!members.count(x) || stack.size() > list.size())
          return fail("conjunto de conflitos: arvore com quem nao e membro");
        for (const instantiation* c : {x->left, x->right})
          if (c && (c->parent != x || c->priority > x->priority))
            return fail("conjunto de conflitos: arvore sem pai ou heap");
        stack.push_back(x);
        x = x->left;
      }
      x = stack.back();
      stack.pop_back();
      order.push_back(x);
      if (order.size() > list.size())
        return fail("conjunto de conflitos: arvore maior que a lista");
      x = x->right;
    }
    if (order != list)
      return fail("conjunto de conflitos: arvore difere da lista");
    return true;
  }

  // The members with tokens of their own are on the member index; the
  // others on their partial match's list (checked with the network).
  bool check_member_index(uint32_t owned) {
    const hash_table& t = in.cs.members;
    if (t.count != owned)
      return fail("conjunto de conflitos: indice de membros com outro numero");
    if (!t.slots) {
      if (owned)
        return fail("conjunto de conflitos: indice de membros vazio");
      return true;
    }
    if (t.mask != (uint32_t{1} << t.log2) - 1 || t.count > t.mask + 1)
      return fail("conjunto de conflitos: indice de membros malformado");
    std::unordered_set<const instantiation*> seen;
    for (uint32_t i = 0; i <= t.mask; ++i)
      for (auto* m = static_cast<const instantiation*>(t.slots[i]); m;
           m = m->same_next) {
        if (!members.count(m) || m->borrowed || !seen.insert(m).second)
          return fail("conjunto de conflitos: indice com quem nao e membro");
        if ((m->member_hash & t.mask) != i ||
            m->member_hash != hash_step(m->tok->id_hash, m->prod->name))
          return fail("conjunto de conflitos: membro fora do seu hash");
      }
    if (seen.size() != owned)
      return fail("conjunto de conflitos: membro fora do indice");
    return true;
  }

  // network: the members' tokens are also checked against the elements.
  bool check_cs(bool network) {
    const cs_state& s = in.cs;
    std::vector<const instantiation*> list;
    const instantiation* prev = nullptr;
    uint32_t owned = 0;
    for (const instantiation* m = s.first; m; m = m->next) {
      if (list.size() >= walk_limit || !members.insert(m).second)
        return fail("conjunto de conflitos: lista em ciclo");
      if (m->prev != prev)
        return fail("conjunto de conflitos: ligacoes da lista inconsistentes");
      if (!m->prod || !member_readable(m, network))
        return fail(
            "conjunto de conflitos: membro com token de elemento que "
            "nao esta vivo");
      if (m->specificity != m->prod->test_count)
        return fail("conjunto de conflitos: especificidade difere da regra " +
                    name(m->prod));
      if (!check_key(m)) return false;
      if (prev) {
        const int d = dominates(prev, m);
        if (d < 0 || (d == 0 && prev->seq <= m->seq))
          return fail("conjunto de conflitos: fora de ordem em " +
                      name(m->prod) + " " + tags(m));
      }
      if (!m->borrowed) ++owned;
      list.push_back(m);
      prev = m;
    }
    if (s.last != prev)
      return fail("conjunto de conflitos: fim da lista inconsistente");
    if (s.owned != owned)
      return fail("conjunto de conflitos: contagem de tokens proprios errada");
    if (s.last_placed && !members.count(s.last_placed))
      return fail("conjunto de conflitos: ultimo colocado nao e membro");
    if (s.size != list.size())
      return fail("conjunto de conflitos: contagem de membros errada");
    return (s.tree_stale || check_tree(list)) && check_member_index(owned);
  }

  // ---- the match network ------------------------------------------------

  value_cell* value_at(const wme* w, int p) const {
    return p < w->count ? w->fields[p] : in.values.nil_cell;
  }

  // The records of an index, chain by chain, bounded: f(record, slot).
  template <class R, R* R::*Next, class F>
  bool walk_index(const mem_index& x, const char* what, F f) {
    const hash_table& t = x.table;
    if (!t.slots) return t.count == 0 || fail(std::string(what) + ": indice vazio com registros");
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

  bool check_alpha(const alpha_mem* a) {
    if (!alphas.insert(a).second) return fail("memoria alfa repetida");
    if (a->users == 0) return fail("memoria alfa sem usuarios");
    if (a->group >= in.network.groups.size() ||
        std::count(in.network.groups[a->group].mems.begin(),
                   in.network.groups[a->group].mems.end(), a) != 1)
      return fail("memoria alfa fora do seu grupo");
    const value_cell* cls = in.network.groups[a->group].value;
    bool tested = false;
    for (const alpha_test& t : a->tests)
      if (t.field == 0 && t.kind == node::const_test && t.pred == code::eq &&
          cls && value_hash(t.value) == value_hash(cls))
        tested = true;
    if ((a->group != 0) != tested)
      return fail("memoria alfa no grupo de outra classe");
    // The list of all cells.
    std::unordered_map<const wme*, const acell*> held;
    bool ok = walk_index<acell, &acell::a_next>(
        a->indexes[0], "memoria alfa", [&](acell* c, uint32_t) {
          if (c->mem != a || !live.count(c->w) || !held.emplace(c->w, c).second)
            return fail("memoria alfa: celula de elemento que nao esta vivo");
          if (!cells_seen.insert(c).second)
            return fail("memoria alfa: celula em duas memorias");
          if (c->w->pumped <= a->made_at || !alpha_passes(in, a, c->w))
            return fail("memoria alfa: elemento " +
                        std::to_string(c->w->tag) + " que nao passa");
          return true;
        });
    if (!ok) return false;
    if (held.size() != a->count)
      return fail("memoria alfa: contagem de celulas errada");
    for (const wme* w : live)
      if (w->pumped > a->made_at && !held.count(w) && alpha_passes(in, a, w))
        return fail("memoria alfa: falta o elemento " + std::to_string(w->tag));
    for (size_t k = 1; k < a->indexes.size(); ++k) {
      const mem_index& x = a->indexes[k];
      size_t n = 0;
      auto on = [&](const acell* c, uint32_t h, uint32_t slot) {
        if (!held.count(c->w) || held[c->w] != c)
          return fail("memoria alfa: indice com celula alheia");
        if (h != element_key(in, c->w, x.key) || (h & x.table.mask) != slot)
          return fail("memoria alfa: celula fora do seu hash");
        ++n;
        return true;
      };
      if (k == 1) {
        ok = walk_index<acell, &acell::k_next>(
            x, "memoria alfa", [&](acell* c, uint32_t i) { return on(c, c->k_hash, i); });
      } else {
        ok = walk_index<xlink, &xlink::next>(x, "memoria alfa", [&](xlink* l, uint32_t i) {
          ++xlinks;
          if (l->index != k) return fail("memoria alfa: ligacao de outro indice");
          return on(static_cast<const acell*>(l->owner), l->hash, i);
        });
      }
      if (!ok) return false;
      if (n != held.size()) return fail("memoria alfa: indice sem todas as celulas");
    }
    for (const count_table& t : a->counts)
      if (!check_counts(a, t)) return false;
    return true;
  }

  static bool nan(const value_cell* v) {
    return v->tag == code::flt && v->fval != v->fval;
  }

  // A memory's counts by values against a recount of its cells.
  bool check_counts(const alpha_mem* a, const count_table& t) {
    const size_t n = t.fields.size();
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

  // The output index records of a node: f(match, hash, slot) each.
  bool check_outs(const bnode* n, const std::unordered_set<const pmatch*>& pass) {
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

  bool check_node(const bnode* n) {
    const std::string where = " (no de profundidade " + std::to_string(n->depth) + ")";
    if (!alphas.count(n->amem) ||
        std::count(n->amem->succ.begin(), n->amem->succ.end(), n) != 1)
      return fail("no fora dos sucessores da sua memoria" + where);
    const bnode* p = n->parent;
    if (n->users == 0) return fail("no sem usuarios" + where);
    if (p ? !nodes.count(p) || std::count(p->children.begin(), p->children.end(), n) != 1
          : n->kind != bkind::top)
      return fail("no fora dos filhos do seu pai" + where);
    const uint16_t depth = !p ? 1 : n->kind == bkind::join ? p->depth + 1 : p->depth;
    if (n->depth != depth) return fail("no com profundidade errada" + where);
    std::vector<uint8_t> fields, token_key;
    const bool impossible =
        std::any_of(n->tests.begin(), n->tests.end(),
                    [](const bjoin_test& t) { return t.ce == 0; });
    for (const bjoin_test& t : n->tests) {
      if (t.ce == 0) {
        if (t.hops) return fail("no com teste impossivel malformado" + where);
        continue;
      }
      int hops = 0;
      for (const bnode* x = p; x && (x->kind == bkind::not_ || x->depth != t.ce); x = x->parent) ++hops;
      if (t.hops != hops) return fail("no com teste de salto errado" + where);
      if (t.pred == code::eq && !impossible) {
        fields.push_back(t.field);
        token_key.push_back(t.hops);
        token_key.push_back(t.bound_field);
      }
    }
    if (fields != n->key_fields ||
        (n->alpha_index == 0 ? !fields.empty()
                             : n->amem->indexes[static_cast<size_t>(n->alpha_index)].key != fields))
      return fail("no com chave de memoria alfa errada" + where);
    if (n->kind == bkind::join &&
        (n->parent_index < 0 || static_cast<size_t>(n->parent_index) >= p->outs.size() ||
         p->outs[static_cast<size_t>(n->parent_index)].key != token_key))
      return fail("no com chave de entrada errada" + where);
    if (n->kind == bkind::not_ && n->own.key != token_key)
      return fail("no negado com chave propria errada" + where);
    if (n->kind == bkind::not_ && n->counted &&
        (n->parent_index < 0 || static_cast<size_t>(n->parent_index) >= p->outs.size() ||
         p->outs[static_cast<size_t>(n->parent_index)].key != token_key))
      return fail("no negado contado com chave de entrada errada" + where);
    // Every join below it reads an index of its output (which an excised
    // production may have left unread).
    std::vector<uint32_t> readers(n->outs.size(), 0);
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
    auto one = [&](pmatch* t, uint32_t slot) {
      if (!matches.insert(t).second || t->node != n || t->dead || t->mark)
        return fail("no: casamento repetido ou alheio" + where);
      if (p ? !matches.count(t->parent) || t->parent->node != p || !passing(t->parent)
            : t->parent != nullptr)
        return fail("no: casamento de pai errado" + where);
      if ((n->kind == bkind::not_) == (t->w != nullptr) || (t->w && !live.count(t->w)))
        return fail("no: casamento com elemento errado" + where);
      if (t->w && t->w->pumped <= n->seen_from)
        return fail("no: casamento com elemento que nao ve" + where);
      if (all && !all->key.empty()) {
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
    auto joins = [&](const pmatch* parent, const wme* w) {
      for (const bjoin_test& t : n->tests) {
        if (!t.ce) return false;
        const pmatch* u = parent;
        for (int h = t.hops; h > 0; --h) u = u->parent;
        if (!compare_values(in, t.pred, value_at(w, t.field), value_at(u->w, t.bound_field)))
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
          return fail("no: falta o casamento de " + std::to_string(w->tag) + where);
      expected = right.size();
    } else if (n->kind == bkind::join) {
      for (const pmatch* q : parents)
        for (const wme* w : right)
          if (joins(q, w)) {
            ++expected;
            if (!held.count({q, w}))
              return fail("no: falta um casamento com " + std::to_string(w->tag) + where);
          }
    } else {
      // A counted node holds only the partial matches that pass.
      for (const pmatch* q : parents) {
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

  bool check_network() {
    const network_state& s = in.network;
    if (in.pump.graveyard || in.pump.elem)
      return fail("rede: mudanca em curso entre formas");
    for (const alpha_mem* a : s.alphas)
      if (!check_alpha(a)) return false;
    // Nodes, parents first.
    std::vector<const bnode*> order(s.tops.begin(), s.tops.end());
    for (size_t i = 0; i < order.size(); ++i) {
      if (!nodes.insert(order[i]).second || order.size() > s.nodes.size())
        return fail("rede: arvore de nos em ciclo");
      for (const bnode* c : order[i]->children) order.push_back(c);
    }
    if (order.size() != s.nodes.size()) return fail("rede: no fora da arvore");
    for (const bnode* n : s.nodes)
      if (!nodes.count(n)) return fail("rede: no fora da lista");
    for (const bnode* n : order)
      if (!check_node(n)) return false;
    // Children and elements' lists.
    std::unordered_map<const pmatch*, size_t> children;
    std::unordered_map<const wme*, size_t> of_element;
    for (const pmatch* t : matches) {
      if (t->parent) ++children[t->parent];
      if (t->w) ++of_element[t->w];
    }
    for (const pmatch* t : matches) {
      size_t n = 0;
      const pmatch* prev = nullptr;
      for (const pmatch* c = t->child; c; c = c->sib_next) {
        if (++n > walk_limit || !matches.count(c) || c->parent != t || c->sib_prev != prev)
          return fail("rede: lista de filhos inconsistente");
        prev = c;
      }
      if (n != children[t]) return fail("rede: filho fora da lista do pai");
    }
    for (const wme* w : listed) {
      if (!live.count(w)) {
        if (w->cells || w->matches)
          return fail("rede: elemento retirado ainda na rede");
        continue;
      }
      size_t n = 0;
      const pmatch* prev = nullptr;
      for (const pmatch* t = w->matches; t; t = t->w_next) {
        if (++n > walk_limit || !matches.count(t) || t->w != w || t->w_prev != prev)
          return fail("rede: lista de casamentos do elemento inconsistente");
        prev = t;
      }
      if (n != of_element[w]) return fail("rede: casamento fora da lista do elemento");
      std::unordered_set<const alpha_mem*> in_mem;
      n = 0;
      for (const acell* c = w->cells; c; c = c->w_next) {
        if (++n > walk_limit || !cells_seen.count(c) || c->w != w || !in_mem.insert(c->mem).second)
          return fail("rede: lista de celulas do elemento inconsistente");
      }
    }
    size_t cells_held = 0;
    for (const alpha_mem* a : s.alphas) cells_held += a->count;
    if (cells_held != cells_seen.size())
      return fail("rede: celula fora da lista do seu elemento");
    if (s.live_blocks != matches.size() + cells_seen.size() + xlinks)
      return fail("rede: blocos em uso diferem dos registros");
    // Productions.
    std::unordered_map<const bnode*, uint32_t> users;
    for (list_cell* c = in.prods.list; c; c = c->next) {
      const production* p = static_cast<const production*>(c->p);
      if (find_production(in, p->name) != p) continue;
      const prod_match* pm = p->match;
      if (!pm || std::count(s.prods.begin(), s.prods.end(), pm) != 1 || pm->prod != p)
        return fail("rede: regra " + name(p) + " fora da rede");
      if (pm->positive.size() != p->shape->positive.size() ||
          pm->negative.size() != p->shape->negative.size() || pm->chain.empty() ||
          pm->last != pm->chain.back() ||
          std::count(pm->last->ends.begin(), pm->last->ends.end(), p) != 1)
        return fail("rede: cadeia da regra " + name(p) + " malformada");
      const bnode* prev = nullptr;
      size_t pos = 0, neg = 0;
      for (const bnode* x : pm->chain) {
        if (!nodes.count(x) || x->parent != prev || x->seen_from != pm->seen_from)
          return fail("rede: cadeia da regra " + name(p) + " partida");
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
      if (users[n] != n->users) return fail("rede: no com usuarios errados");
      for (const production* p : n->ends)
        if (find_production(in, p->name) != p || !p->match || p->match->last != n)
          return fail("rede: no final de regra que nao e a sua");
    }
    return true;
  }

  // Members against the network, once both are checked.
  bool check_members_held() {
    std::unordered_map<uint64_t, std::vector<const instantiation*>> same;
    for (const pmatch* t : matches) {
      size_t k = 0;
      for (const instantiation* x = t->insts; x; x = x->same_match)
        if (++k > walk_limit || !members.count(x) || !x->borrowed || x->net != t)
          return fail("rede: lista de membros de casamento com quem nao e o "
                      "seu");
    }
    for (const instantiation* m = in.cs.first; m; m = m->next) {
      const production* p = m->prod;
      if (find_production(in, p->name) != p || !p->match)
        return fail("conjunto de conflitos: membro de regra que nao existe");
      if (m->borrowed ? m->net->node != p->match->last
                      : !terminal_holds(in, p, m->tok))
        return fail("conjunto de conflitos: membro " + name(p) + " " +
                    tags(m) + " que a rede nao tem");
      if (m->borrowed) {
        size_t on = 0, k = 0;
        for (const instantiation* x = m->net->insts; x && k < walk_limit;
             x = x->same_match, ++k)
          if (x == m) ++on;
        if (on != 1)
          return fail("conjunto de conflitos: membro fora da lista do seu "
                      "casamento");
      }
      wme* e[max_elements + 1];
      const int n = inst_elements(m, e);
      uint32_t id = hash_seed;
      for (int k = 1; k <= n; ++k)
        id = hash_step(id, static_cast<uint32_t>(e[k]->tag));
      auto& v = same[(uint64_t{static_cast<uint32_t>(p->name)} << 32) | id];
      for (const instantiation* o : v) {
        wme* f[max_elements + 1];
        if (inst_elements(o, f) != n) continue;
        bool equal = true;
        for (int k = 1; equal && k <= n; ++k) equal = e[k]->tag == f[k]->tag;
        if (equal)
          return fail("conjunto de conflitos: membro repetido " + name(p) + " " +
                      tags(m));
      }
      v.push_back(m);
    }
    return true;
  }
};

}  // namespace

std::string conflict_set_fault(match_ctx& in) {
  checker c(in);
  c.check_cs(false);
  return c.fault;
}

std::string invariant_fault(match_ctx& in) {
  checker c(in);
  if (c.check_wm() && c.check_history() && c.check_network() &&
      c.check_cs(true))
    c.check_members_held();
  return c.fault;
}

bool check_invariants(match_ctx& in) {
  const std::string fault = invariant_fault(in);
  if (fault.empty()) return true;
  fprintf(in.con_err, ">>> erro interno: invariante: %s\n", fault.c_str());
  fflush(in.con_err);
  return false;
}

}  // namespace ops5
