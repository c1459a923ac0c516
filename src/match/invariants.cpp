// Consistency checks of the match state.
//
// Every record is validated before it is followed: a pointer is looked up
// among the records its owner holds (the elements of wm_list, the tokens
// of a memory, the members of the set) before anything of it is read, and
// every walk is bounded, so that a broken state is reported instead of
// crashing the check.  Nothing here is shared with the code it checks
// beyond the public hashes and comparisons: joins, counts, keys and alpha
// paths are worked out again from the network's nodes.
#include "match/invariants.h"

#include <algorithm>
#include <cstdio>
#include <functional>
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
#include "match/chains.h"
#include "match/context.h"
#include "match/cs.h"
#include "match/history.h"
#include "match/memories.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5 {

namespace {

// A list longer than this is taken for a cycle.
constexpr size_t walk_limit = size_t{1} << 26;

bool valid_pred(uint8_t p) {
  return p >= code::eq && p <= code::same_type;
}

bool is_beta(const net_node* n) {
  return n->kind == node::join || n->kind == node::not_ ||
         n->kind == node::prod;
}

bool is_alpha_test(const net_node* n) {
  return n->kind == node::const_test || n->kind == node::intra_test;
}

// The order-preserving code of a tag in a packed key word; 0: no tag.
uint64_t packed(time_tag t) {
  return static_cast<uint64_t>(static_cast<uint32_t>(t) ^ 0x80000000U);
}

// A token's place in its production's chain.
struct place {
  const production* prod;
  int index;  // 1: the first node after the alpha network
  int depth;  // the length of the tokens it stores
};

struct checker {
  match_ctx& in;
  std::string fault;

  // Working memory.
  std::unordered_set<const wme*> listed;  // wm_list
  std::unordered_set<const wme*> live;
  std::unordered_set<const wme*> stand_ins;
  // Network.
  std::vector<net_node*> nodes;  // every node reachable from the root
  std::unordered_set<const net_node*> reachable;
  std::unordered_map<const net_node*, const net_node*>
      right_of;  // join: its right node
  std::unordered_map<const net_node*, place> owner;
  std::unordered_map<const wme*, std::unordered_set<const net_node*>> reached;
  std::unordered_set<const wme*> unknown_reach;  // a test no comparison knows
  // Conflict set.
  std::unordered_set<const instantiation*> members;

  explicit checker(match_ctx& i) : in(i) {}

  const net_node* at = nullptr;  // the node being checked, for messages

  bool fail(const std::string& what) {
    if (fault.empty()) fault = what + (at ? where(at) : "");
    return false;
  }

  std::string name(const production* p) const {
    return p ? symbol_name(in, p->name) : "?";
  }
  // Tags of a token whose slots are known to be elements.
  static std::string tags(const token* t) {
    std::string s = "(";
    for (int i = 1; i <= t->count; ++i) {
      if (i > 1) s += ' ';
      s += std::to_string(t->elems[i]->tag);
    }
    s += ')';
    return s;
  }
  std::string where(const net_node* n) const {
    auto o = owner.find(n);
    if (o == owner.end()) return " (no sem regra)";
    return " (regra " + name(o->second.prod) + ", no " +
           std::to_string(o->second.index) + ")";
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

  // The tags of a member's token, read only when they are known elements
  // (or anything, for a set filled outside the network).
  bool token_readable(const token* t, bool network) {
    if (!t || !t->elems || t->count < 1) return false;
    if (!network) return true;
    for (int i = 1; i <= t->count; ++i)
      if (!live.count(t->elems[i])) return false;
    return true;
  }

  bool check_key(const instantiation* m) {
    const token* t = m->tok;
    const int n = t->count;
    if (m->key_length != n || !m->recency_key ||
        (n <= inline_key) != (m->recency_key == m->key_space))
      return fail("conjunto de conflitos: chave de recencia malformada");
    std::vector<time_tag> lex, mea;
    for (int e = 1; e <= n; ++e) lex.push_back(t->elems[e]->tag);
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

  bool check_member_index() {
    const hash_table& t = in.cs.members;
    if (t.count != members.size())
      return fail("conjunto de conflitos: indice de membros com outro numero");
    if (!t.slots) {
      if (!members.empty())
        return fail("conjunto de conflitos: indice de membros vazio");
      return true;
    }
    if (t.mask != (uint32_t{1} << t.log2) - 1 || t.count > t.mask + 1)
      return fail("conjunto de conflitos: indice de membros malformado");
    std::unordered_set<const instantiation*> seen;
    for (uint32_t i = 0; i <= t.mask; ++i)
      for (auto* m = static_cast<const instantiation*>(t.slots[i]); m;
           m = m->same_next) {
        if (!members.count(m) || !seen.insert(m).second)
          return fail("conjunto de conflitos: indice com quem nao e membro");
        if ((m->member_hash & t.mask) != i ||
            m->member_hash != hash_step(m->tok->id_hash, m->prod->name))
          return fail("conjunto de conflitos: membro fora do seu hash");
      }
    if (seen.size() != members.size())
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
      if (!m->prod || !token_readable(m->tok, network))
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
                      name(m->prod) + " " + tags(m->tok));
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
    return check_tree(list) && check_member_index();
  }

  // Members against the prod nodes, once the network is checked.
  bool check_members_stored() {
    at = nullptr;
    std::unordered_map<uint64_t, std::vector<const instantiation*>> same;
    // Each prod node's tokens by their hash: a large set checks in linear
    // time.
    std::unordered_map<const net_node*,
                       std::unordered_map<uint32_t, std::vector<const token*>>>
        stored_at;
    for (const instantiation* m = in.cs.first; m; m = m->next) {
      const production* p = m->prod;
      if (find_production(in, p->name) != p)
        return fail("conjunto de conflitos: membro de regra que nao existe");
      const net_node* pn = production_terminal(p);
      if (!pn || pn->prod != p)
        return fail("conjunto de conflitos: regra " + name(p) +
                    " sem no final");
      auto [node, fresh] = stored_at.try_emplace(pn);
      if (fresh)
        for (const token* u = pn->insts; u; u = u->link)
          node->second[u->id_hash].push_back(u);
      bool stored = false;
      if (auto found = node->second.find(m->tok->id_hash);
          found != node->second.end())
        for (const token* u : found->second)
          if (m->borrowed ? u == m->tok : token_equal(u, m->tok)) {
            stored = true;
            break;
          }
      if (!stored)
        return fail("conjunto de conflitos: membro " + name(p) + " " +
                    tags(m->tok) + " sem token igual no no da regra");
      if (m->borrowed && m->tok->lent_to != m)
        return fail("conjunto de conflitos: token emprestado a outro membro");
      auto& v = same[(uint64_t{static_cast<uint32_t>(p->name)} << 32) |
                     m->tok->id_hash];
      for (const instantiation* o : v)
        if (token_equal(o->tok, m->tok))
          return fail("conjunto de conflitos: membro repetido " + name(p) +
                      " " + tags(m->tok));
      v.push_back(m);
    }
    return true;
  }

  // ---- the network's shape ----------------------------------------------

  bool collect_nodes() {
    std::vector<net_node*> stack;
    if (in.net.root) stack.push_back(in.net.root);
    while (!stack.empty()) {
      net_node* n = stack.back();
      stack.pop_back();
      if (!n || !reachable.insert(n).second) continue;
      if (reachable.size() > walk_limit)
        return fail("rede: nos demais (ciclo)");
      nodes.push_back(n);
      if (n->kind != node::prod) stack.push_back(n->next);
      if (n->kind == node::fork) stack.push_back(n->second);
      if (n->kind == node::or_) stack.push_back(n->alt);
      if (n->kind == node::right) {
        if (!n->next ||
            (n->next->kind != node::join && n->next->kind != node::not_))
          return fail("rede: no direito sem juncao");
        right_of[n->next] = n;
      }
    }
    return true;
  }

  // The chains of the current productions.
  bool collect_chains(std::vector<std::vector<net_node*>>& chains) {
    size_t count = 0;
    for (const list_cell* c = in.prods.list; c; c = c->next) {
      if (++count > walk_limit) return fail("regras: lista em ciclo");
      const production* p = static_cast<const production*>(c->p);
      if (find_production(in, p->name) != p)
        return fail("regras: regra da lista fora da tabela: " + name(p));
      std::vector<net_node*> chain;
      int joins = 0;
      size_t steps = 0;
      // An entry the root does not reach (an empty disjunction links
      // nothing) is never satisfied; its chain is checked all the same.
      net_node* n = p->entry;
      if (!n) return fail("rede: regra " + name(p) + " sem entrada");
      for (; n && n->kind != node::prod; n = n->next) {
        if (++steps > walk_limit)
          return fail("rede: cadeia da regra " + name(p) + " em ciclo");
        if (!is_beta(n)) continue;
        if (owner.count(n)) return fail("rede: juncao de duas regras");
        chain.push_back(n);
        owner[n] = place{p, static_cast<int>(chain.size()), 1 + joins};
        if (n->kind == node::join) ++joins;
        if (n->retired)
          return fail("rede: regra " + name(p) + " com juncao aposentada");
      }
      if (!n || n->prod != p)
        return fail("rede: regra " + name(p) + " sem no final");
      chain.push_back(n);
      if (owner.count(n)) return fail("rede: no final de duas regras");
      owner[n] = place{p, static_cast<int>(chain.size()), 1 + joins};
      chains.push_back(std::move(chain));
    }
    if (count != static_cast<size_t>(in.prods.count))
      return fail("regras: contagem difere da lista");
    return true;
  }

  // Retired joins and the prod nodes of excised productions hold nothing;
  // every other beta node belongs to a current production.
  bool check_retired() {
    for (const net_node* n : nodes) {
      if (!is_beta(n)) continue;
      const bool dead = n->kind == node::prod ? !n->prod : n->retired != 0;
      if (!dead) {
        if (!owner.count(n))
          return fail("rede: no ativo fora das regras atuais");
        continue;
      }
      if (token_list(const_cast<net_node*>(n)) || n->ix ||
          (n->kind != node::prod && n->right_mem))
        return fail(std::string("rede: ") +
                    (n->kind == node::prod ? "no final de regra retirada"
                                           : "juncao aposentada") +
                    " com memorias");
    }
    return true;
  }

  // ---- alpha paths ----------------------------------------------------------

  // Whether w passes the tests from x to the next node that is no test;
  // *stop is that node.  false with *known false: a test no comparison
  // knows (the network would stop the program there).
  bool passes(const net_node* x, const wme* w, const net_node** stop,
              bool* known) {
    value_cell* nil = in.values.nil_cell;
    for (; x && is_alpha_test(x); x = x->next) {
      if (!valid_pred(x->pred)) {
        *known = false;
        return false;
      }
      const value_cell* other = x->kind == node::const_test
                                    ? x->value
                                    : field_or_nil(w, x->bound_field, nil);
      if (!other) return false;
      if (!compare_values(in, x->pred, field_or_nil(w, x->field, nil), other))
        return false;
    }
    *stop = x;
    return true;
  }

  // The beta entries w reaches through the alpha network, following every
  // branch (never the successor tables): joins, not and prod nodes it
  // enters from the left, right nodes.
  void reach(const wme* w) {
    if (reached.count(w) || unknown_reach.count(w)) return;
    std::unordered_set<const net_node*>& out = reached[w];
    std::vector<const net_node*> stack{in.net.root};
    bool known = true;
    while (!stack.empty() && known) {
      const net_node* n = stack.back();
      stack.pop_back();
      while (n && known) {
        if (n->kind == node::fork) {
          stack.push_back(n->second);
          n = n->next;
        } else if (n->kind == node::or_) {
          // An alternative that passes leads on; the last one is the
          // plain test the chain ends with.
          const net_node* stop = nullptr;
          if (n->alt && passes(n->alt, w, &stop, &known))
            n = stop;
          else
            n = n->next;
        } else if (is_alpha_test(n)) {
          const net_node* stop = nullptr;
          n = passes(n, w, &stop, &known) ? stop : nullptr;
        } else if (n->kind == node::root || n->kind == node::pass) {
          n = n->next;
        } else {
          out.insert(n);
          n = nullptr;
        }
      }
    }
    if (!known) {
      reached.erase(w);
      unknown_reach.insert(w);
    }
  }

  // w reaches n (a right node, or a beta node entered from the left).
  bool reaches(const wme* w, const net_node* n) {
    reach(w);
    return unknown_reach.count(w) || reached[w].count(n);
  }

  // ---- successor tables -----------------------------------------------------

  static bool dead_leaf(const net_node* n) {
    while (n && n->kind == node::pass) n = n->next;
    if (!n) return true;
    if (n->kind == node::join || n->kind == node::not_) return n->retired;
    if (n->kind == node::right) return n->next && n->next->retired;
    if (n->kind == node::prod) return !n->prod;
    return false;
  }

  bool check_table(const net_node* n) {
    const successor_table& t = *n->succ;
    at = nullptr;
    if (!n->next || n->next->kind != node::fork)
      return fail("rede: tabela de no sem bifurcacao");
    std::vector<const net_node*> live_leaves, stack{n->next};
    for (size_t steps = 0; !stack.empty(); ++steps) {
      const net_node* f = stack.back();
      stack.pop_back();
      if (steps > 2 * reachable.size())
        return fail("rede: bifurcacoes em ciclo");
      if (f && f->kind == node::fork) {
        stack.push_back(f->second);
        stack.push_back(f->next);
      } else if (f && !dead_leaf(f)) {
        live_leaves.push_back(f);
      }
    }
    if (!std::equal(t.leaves.begin(), t.leaves.end(), live_leaves.begin(),
                    live_leaves.end()))
      return fail("rede: folhas da tabela diferem das bifurcacoes");
    if (t.field < 0) {
      if (!t.plain.empty() || !t.groups.empty() || !t.by_value.empty())
        return fail("rede: tabela sem campo com despacho");
      return true;
    }
    const size_t slots = t.groups.size();
    if (t.field > byte_max || slots == 0 || (slots & (slots - 1)) != 0)
      return fail("rede: despacho malformado");
    auto dispatched = [&](const net_node* l) {
      return l->kind == node::const_test && l->pred == code::eq && l->value &&
             l->field == t.field;
    };
    std::vector<int> seen(t.leaves.size(), 0);
    for (size_t k = 0; k < t.plain.size(); ++k) {
      const uint32_t i = t.plain[k];
      if (i >= t.leaves.size() || (k && t.plain[k - 1] >= i) ||
          dispatched(t.leaves[i]))
        return fail("rede: despacho com folha comum errada");
      ++seen[i];
    }
    std::unordered_set<uint32_t> hashes;
    for (const successor_table::group& g : t.groups) {
      if (!g.end) continue;
      if (g.first >= g.end || g.end > t.by_value.size() ||
          !hashes.insert(g.hash).second)
        return fail("rede: grupo de despacho malformado");
      // The group is found by the probe that looks for it.
      size_t at = hash_mix(g.hash) & (slots - 1);
      while (t.groups[at].end && t.groups[at].hash != g.hash)
        at = (at + 1) & (slots - 1);
      if (&t.groups[at] != &g)
        return fail("rede: grupo de despacho fora do seu lugar");
      for (uint32_t k = g.first; k < g.end; ++k) {
        const uint32_t i = t.by_value[k];
        if (i >= t.leaves.size() || (k > g.first && t.by_value[k - 1] >= i) ||
            !dispatched(t.leaves[i]) ||
            value_hash(t.leaves[i]->value) != g.hash)
          return fail("rede: grupo de despacho com folha errada");
        ++seen[i];
      }
    }
    for (int c : seen)
      if (c != 1) return fail("rede: folha fora do despacho");
    return true;
  }

  bool check_tables() {
    if (in.net.tables_stale)
      return fail("rede: tabelas de sucessores desatualizadas");
    std::unordered_set<const net_node*> tabled;
    for (const net_node* n : in.net.tabled) {
      if (!reachable.count(n) || is_beta(n) || n->kind == node::fork ||
          n->kind == node::or_ || n->kind == node::right ||
          n->kind == node::join_test || !n->succ || !tabled.insert(n).second)
        return fail("rede: no com tabela de sucessores errado");
      if (!check_table(n)) return false;
    }
    for (const net_node* n : nodes)
      if ((n->kind == node::root || n->kind == node::pass ||
           is_alpha_test(n)) &&
          n->succ && !tabled.count(n))
        return fail("rede: tabela de sucessores fora da lista");
    return true;
  }

  // ---- memories -------------------------------------------------------------

  // The tokens of a memory in list order; positions by record.
  struct token_memory {
    std::vector<token*> list;
    std::unordered_map<const token*, size_t> at;
  };
  struct cell_memory {
    std::vector<mem_cell*> list;
    std::unordered_map<const mem_cell*, size_t> at;
  };

  bool read_tokens(const net_node* n, const place& pl, token_memory& m) {
    at = n;
    token* prev = nullptr;
    std::unordered_map<uint32_t, std::vector<const token*>> by_id;
    for (token* t = token_list(const_cast<net_node*>(n)); t; t = t->link) {
      if (m.list.size() >= walk_limit || m.at.count(t))
        return fail("memoria: lista de tokens em ciclo");
      if (t->prev != prev)
        return fail("memoria: ligacoes de tokens inconsistentes");
      if (!t->elems || t->count != pl.depth)
        return fail("memoria: token de comprimento errado");
      uint32_t sum = 0, hash = hash_seed;
      for (int i = 1; i <= t->count; ++i) {
        if (!live.count(t->elems[i]))
          return fail("memoria: token com elemento que nao esta vivo");
        sum += static_cast<uint32_t>(t->elems[i]->tag);
        hash = hash_step(hash, static_cast<uint32_t>(t->elems[i]->tag));
      }
      if (t->tag_sum != sum || t->id_hash != hash)
        return fail("memoria: identidade do token errada " + tags(t));
      if (t->direction != code::add)
        return fail("memoria: token guardado como retirada " + tags(t));
      auto& same = by_id[hash];
      for (const token* u : same)
        if (token_equal(u, t))
          return fail("memoria: token repetido " + tags(t));
      same.push_back(t);
      m.at[t] = m.list.size();
      m.list.push_back(t);
      prev = t;
    }
    return true;
  }

  bool read_cells(const net_node* j, cell_memory& m) {
    at = j;
    const net_node* r = right_of.count(j) ? right_of[j] : nullptr;
    mem_cell* prev = nullptr;
    std::unordered_set<const wme*> elems;
    value_cell* nil = in.values.nil_cell;
    for (mem_cell* c = j->right_mem; c; c = c->link) {
      if (m.list.size() >= walk_limit || m.at.count(c))
        return fail("memoria direita: lista em ciclo");
      if (c->prev != prev)
        return fail("memoria direita: ligacoes inconsistentes");
      if (!live.count(c->elem))
        return fail("memoria direita com elemento que nao esta vivo");
      auto e = [c] {
        return " (elemento " + std::to_string(c->elem->tag) + ")";
      };
      if (!elems.insert(c->elem).second)
        return fail("memoria direita: elemento repetido" + e());
      if (!r || !reaches(c->elem, r))
        return fail("memoria direita: elemento que falha os testes alfa" + e());
      int i = 0;
      for (const net_node* t = j->next;
           i < cell_values && t && t->kind == node::join_test; t = t->next, ++i)
        if (c->values[i] != field_or_nil(c->elem, t->field, nil))
          return fail("memoria direita: valor guardado na celula errado" + e());
      m.at[c] = m.list.size();
      m.list.push_back(c);
      prev = c;
    }
    return true;
  }

  // A table's chains hold exactly the records of a memory (pos: their
  // places in its list), each at hash(r), in list order.
  template <class R, R* R::*Next, R* R::*Prev, class Hash>
  bool check_chains(const hash_table& t,
                    const std::unordered_map<const R*, size_t>& pos, Hash hash,
                    const char* what) {
    if (t.count != pos.size())
      return fail(std::string(what) +
                  ": numero de registros difere da memoria");
    if (!t.slots)
      return pos.empty() || fail(std::string(what) + ": sem tabela");
    if (t.mask != (uint32_t{1} << t.log2) - 1 || t.count > t.mask + 1)
      return fail(std::string(what) + ": tabela malformada");
    size_t seen = 0;
    for (uint32_t i = 0; i <= t.mask; ++i) {
      const R* prev = nullptr;
      for (const R* r = static_cast<const R*>(t.slots[i]); r; r = r->*Next) {
        auto p = pos.find(r);
        if (p == pos.end() || ++seen > pos.size())
          return fail(std::string(what) + ": registro fora da memoria");
        if ((hash(r) & t.mask) != i)
          return fail(std::string(what) + ": registro fora do seu hash");
        if constexpr (Prev != nullptr)
          if (r->*Prev != prev)
            return fail(std::string(what) + ": ligacoes inconsistentes");
        if (prev && pos.at(prev) >= p->second)
          return fail(std::string(what) + ": cadeia fora da ordem da memoria");
        prev = r;
      }
    }
    return seen == pos.size() ||
           fail(std::string(what) + ": registro fora da cadeia");
  }

  bool check_indexes(const net_node* n, const node_index* x,
                     const token_memory& left, const cell_memory& right) {
    at = n;
    if (x->left_count != left.list.size())
      return fail("memoria: contagem de tokens errada");
    if (x->by_identity) {
      if (!check_chains<token, &token::id_next, nullptr>(
              x->ids, left.at, [](const token* t) { return t->id_hash; },
              "cadeia de identidade"))
        return false;
    } else if (x->ids.count) {
      return fail("cadeia de identidade sem uso com registros");
    }
    if (x->left_keyed) {
      if (!x->key_count) return fail("cadeias de chaves sem chave");
      if (!check_chains<token, &token::key_next, &token::key_prev>(
              x->left_keys, left.at, [](const token* t) { return t->key_hash; },
              "cadeia de chaves de tokens"))
        return false;
    } else if (x->left_keys.count) {
      return fail("cadeia de chaves de tokens sem uso com registros");
    }
    if (n->kind == node::prod) return true;
    if (!check_chains<mem_cell, &mem_cell::id_next, nullptr>(
            x->right_ids, right.at,
            [](const mem_cell* c) {
              return hash_mix(static_cast<uint32_t>(c->elem->tag));
            },
            "cadeia de identidade da memoria direita"))
      return false;
    if (x->key_count) {
      if (!check_chains<mem_cell, &mem_cell::key_next, &mem_cell::key_prev>(
              x->right_keys, right.at,
              [](const mem_cell* c) { return c->key_hash; },
              "cadeia de chaves da memoria direita"))
        return false;
    } else if (x->right_keys.count) {
      return fail("cadeia de chaves da memoria direita sem chave");
    }
    // Keys: the node's equality tests, the records' hashes of them.
    for (int k = 0; k < x->key_count; ++k) {
      bool found = false;
      for (const net_node* t = n->next; t && t->kind == node::join_test;
           t = t->next)
        found = found || (t->pred == code::eq && t->count == x->keys[k].ce &&
                          t->bound_field == x->keys[k].bound_field &&
                          t->field == x->keys[k].field);
      if (!found) return fail("chave de juncao sem teste de igualdade");
    }
    if (x->key_count) {
      for (const token* t : left.list)
        if (t->key_hash != token_key(in, x, t))
          return fail("chave de juncao do token errada " + tags(t));
      for (const mem_cell* c : right.list)
        if (c->key_hash != element_key(in, x, c->elem))
          return fail("chave de juncao da celula errada");
    }
    return true;
  }

  // Whether t and w pass j's join tests; *known false for a test no
  // comparison knows.
  bool joins(const net_node* j, const token* t, const wme* w, bool* known) {
    value_cell* nil = in.values.nil_cell;
    for (const net_node* x = j->next; x && x->kind == node::join_test;
         x = x->next) {
      if (x->count < 1 || x->count > t->count) return false;
      if (!valid_pred(x->pred)) {
        *known = false;
        return false;
      }
      if (!compare_values(
              in, x->pred, field_or_nil(w, x->field, nil),
              field_or_nil(t->elems[x->count], x->bound_field, nil)))
        return false;
    }
    return true;
  }

  // Children of a token (through lnext) or a cell (through rnext), each
  // stored in `below`.
  template <class P, token* token::*Next, token* token::*Prev>
  bool children(const P* p, const token_memory& below,
                std::vector<const token*>& out) {
    const token* prev = nullptr;
    for (const token* c = p->children; c; c = c->*Next) {
      if (out.size() > below.list.size() || !below.at.count(c))
        return fail("filhos: filho fora da memoria de baixo");
      if (c->*Prev != prev) return fail("filhos: ligacoes inconsistentes");
      out.push_back(c);
      prev = c;
    }
    return true;
  }

  bool check_join(const net_node* j, const token_memory& left,
                  const cell_memory& right, const token_memory& below) {
    at = j;
    size_t total = 0;
    for (const token* t : left.list) {
      std::vector<const token*> kids;
      if (!children<token, &token::lnext, &token::lprev>(t, below, kids))
        return false;
      total += kids.size();
      std::vector<bool> joined(right.list.size(), false);
      size_t last = 0;
      for (const token* c : kids) {
        auto r = right.at.find(c->rparent);
        if (c->parent != t || r == right.at.end())
          return fail("filhos: filho com pais errados " + tags(t));
        if (r->second < last || joined[r->second])
          return fail("filhos: fora da ordem da memoria direita " + tags(t));
        last = r->second;
        joined[r->second] = true;
        bool same =
            c->count == t->count + 1 && c->elems[c->count] == c->rparent->elem;
        for (int i = 1; same && i <= t->count; ++i)
          same = c->elems[i] == t->elems[i];
        if (!same) return fail("filhos: filho nao e o par " + tags(c));
      }
      for (size_t k = 0; k < right.list.size(); ++k) {
        bool known = true;
        const bool pass = joins(j, t, right.list[k]->elem, &known);
        if (known && pass != joined[k])
          return fail(std::string(pass ? "juncao incompleta: falta "
                                       : "juncao com par que falha: ") +
                      tags(t) + " + " +
                      std::to_string(right.list[k]->elem->tag));
      }
    }
    if (total != below.list.size())
      return fail("filhos: token de baixo sem pai");
    total = 0;
    for (const mem_cell* c : right.list) {
      std::vector<const token*> kids;
      if (!children<mem_cell, &token::rnext, &token::rprev>(c, below, kids))
        return false;
      total += kids.size();
      size_t last = 0;
      bool first = true;
      for (const token* k : kids) {
        auto l = left.at.find(k->parent);
        if (k->rparent != c || l == left.at.end())
          return fail("filhos: filho da celula com pais errados");
        if (!first && l->second <= last)
          return fail("filhos: fora da ordem da memoria esquerda");
        first = false;
        last = l->second;
      }
    }
    if (total != below.list.size())
      return fail("filhos: token de baixo sem celula");
    return true;
  }

  // The elements of right that join a token with the given slots.
  bool count_joining(const net_node* n, const token* t,
                     const cell_memory& right, uint32_t* count) {
    *count = 0;
    bool known = true;
    for (const mem_cell* c : right.list)
      if (joins(n, t, c->elem, &known)) ++*count;
    return known;
  }

  bool check_not(const net_node* n, const node_index* x,
                 const token_memory& left, const cell_memory& right,
                 const token_memory& below, int depth) {
    at = n;
    const bool tested = n->next && n->next->kind == node::join_test;
    if (x->untested == tested)
      return fail("no negado: marca de sem testes errada");
    if (x->share_count > max_share_slots || (x->share_count && x->key_count))
      return fail("no negado: partes de contagem malformadas");
    // The shares of the table, with the tokens holding each.
    std::unordered_map<const count_share*, uint32_t> shares;
    if (x->shares.slots) {
      for (uint32_t i = 0; i <= x->shares.mask; ++i)
        for (auto* s = static_cast<const count_share*>(x->shares.slots[i]); s;
             s = s->next) {
          if (shares.size() > walk_limit || shares.count(s))
            return fail("no negado: tabela de partes em ciclo");
          if ((s->hash & x->shares.mask) != i)
            return fail("no negado: parte fora do seu hash");
          shares[s] = 0;
        }
    }
    if (x->shares.count != shares.size())
      return fail("no negado: contagem de partes errada");
    size_t total = 0;
    for (const token* t : left.list) {
      std::vector<const token*> kids;
      if (!children<token, &token::lnext, &token::lprev>(t, below, kids))
        return false;
      total += kids.size();
      uint32_t count = 0;
      if (!tested)
        count = static_cast<uint32_t>(right.list.size());
      else if (!count_joining(n, t, right, &count))
        count = t->match_count;  // unknown: nothing to compare
      if (t->match_count != count)
        return fail("no negado: contagem de bloqueio " +
                    std::to_string(t->match_count) + " em vez de " +
                    std::to_string(count) + " para " + tags(t));
      if ((count == 0) != (kids.size() == 1) || kids.size() > 1)
        return fail("no negado: copia deixada passar errada " + tags(t));
      for (const token* c : kids) {
        bool same = c->parent == t && !c->rparent && c->count == t->count;
        for (int i = 1; same && i <= t->count; ++i)
          same = c->elems[i] == t->elems[i];
        if (!same) return fail("no negado: copia difere do token");
      }
      if (!x->share_count) {
        if (t->share) return fail("no negado: parte sem partilha");
        continue;
      }
      auto s = shares.find(t->share);
      if (s == shares.end())
        return fail("no negado: token sem parte " + tags(t));
      uint32_t hash = 0;
      if (find_share(const_cast<node_index*>(x), t, &hash) != t->share ||
          t->share->hash != hash)
        return fail("no negado: parte nao achada pelo token " + tags(t));
      if (t->share->count != t->match_count)
        return fail("no negado: parte com outra contagem " + tags(t));
      ++s->second;
    }
    if (total != below.list.size()) return fail("no negado: copia sem token");
    // The idle list holds the shares marked idle, once each.
    std::unordered_set<const count_share*> idle;
    for (const count_share* s = x->idle; s; s = s->idle_next)
      if (!shares.count(s) || !s->idle || !idle.insert(s).second)
        return fail("no negado: lista de partes ociosas errada");
    for (const auto& [s, held] : shares) {
      if (s->members != held)
        return fail("no negado: parte com outro numero de tokens");
      if (s->idle != (idle.count(s) != 0) || (!held && !s->idle))
        return fail("no negado: parte sem tokens fora da lista de ociosas");
      if (held) continue;
      // A share without tokens is found again by tokens of its elements:
      // its count must be theirs, while they live.
      std::vector<wme*> slots(static_cast<size_t>(depth) + 1, nullptr);
      bool alive = true;
      for (int k = 0; k < x->share_count && alive; ++k) {
        const int slot = x->share_slots[k];
        wme* w = find_live(in, s->tags[k]);
        alive = slot <= depth && w;
        if (alive) slots[static_cast<size_t>(slot)] = w;
      }
      if (!alive) continue;
      token probe{};
      probe.count = static_cast<uint8_t>(depth);
      probe.elems = slots.data();
      uint32_t count = 0;
      if (count_joining(n, &probe, right, &count) && count != s->count)
        return fail("no negado: parte ociosa com contagem " +
                    std::to_string(s->count) + " em vez de " +
                    std::to_string(count));
    }
    return true;
  }

  // Prod node tokens lent to members are lent to members that read them.
  bool check_lent(const net_node* pn, const token_memory& insts) {
    at = pn;
    for (const token* t : insts.list) {
      const instantiation* m = t->lent_to;
      if (m && (!members.count(m) || !m->borrowed || m->tok != t))
        return fail("no final: token emprestado a quem nao o le " + tags(t));
    }
    return true;
  }

  bool check_chain(const std::vector<net_node*>& chain) {
    std::vector<token_memory> lefts(chain.size());
    std::vector<cell_memory> rights(chain.size());
    for (size_t k = 0; k < chain.size(); ++k) {
      const net_node* n = chain[k];
      at = n;
      const place& pl = owner.at(n);
      if (!read_tokens(n, pl, lefts[k])) return false;
      if (n->kind != node::prod && !read_cells(n, rights[k])) return false;
      const node_index* x = n->ix;
      if (!x) {
        if (!lefts[k].list.empty() || !rights[k].list.empty())
          return fail("memoria sem indice com registros");
      } else {
        if (n->kind != node::prod && k + 1 < chain.size() &&
            x->out != chain[k + 1])
          return fail("memoria: saida do indice errada");
        if (!check_indexes(n, x, lefts[k], rights[k])) return false;
      }
      if (k == 0) {
        // Fed by the alpha network: one-element tokens found by identity.
        for (const token* t : lefts[k].list) {
          if (t->parent || t->rparent)
            return fail("memoria: token da rede alfa com pais");
          if (!reaches(t->elems[1], n))
            return fail("memoria: token que falha os testes alfa " + tags(t));
        }
        if (!lefts[k].list.empty() && (!x || !x->by_identity))
          return fail("memoria: tokens da rede alfa sem identidade");
      }
    }
    for (size_t k = 0; k + 1 < chain.size(); ++k) {
      const net_node* n = chain[k];
      at = n;
      const node_index* x = n->ix;
      if (!x) {
        if (!lefts[k + 1].list.empty())
          return fail("memoria: tokens sob no sem indice");
        continue;
      }
      if (n->kind == node::join
              ? !check_join(n, lefts[k], rights[k], lefts[k + 1])
              : !check_not(n, x, lefts[k], rights[k], lefts[k + 1],
                           owner.at(n).depth))
        return false;
    }
    return check_lent(chain.back(), lefts.back());
  }

  bool check_network() {
    std::vector<std::vector<net_node*>> chains;
    if (!collect_nodes() || !collect_chains(chains) || !check_retired() ||
        !check_tables())
      return false;
    for (const auto& chain : chains)
      if (!check_chain(chain)) return false;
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
  if (c.check_wm() && c.check_history() && c.check_cs(true) &&
      c.check_network())
    c.check_members_stored();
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
