// Invariants of the conflict set: order, tree, member index, recency
// keys, and its members against the network.
#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/productions.h"
#include "core/hash.h"
#include "match/beta.h"
#include "match/context.h"
#include "match/cs.h"
#include "match/invariant_checker.h"
#include "match/network.h"
#include "match/pump.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5::invariant_check {

namespace {

// The order-preserving code of a tag in a packed key word; 0: no tag.
uint64_t packed(time_tag t) {
  // Flipping the sign bit makes unsigned comparison follow signed order: tag 1 becomes 0x80000001,
  // which ranks above the 0 of an empty half.
  return static_cast<uint64_t>(static_cast<uint32_t>(t) ^ 0x80000000U);
}

}  // namespace

// Decides whether the elements of a member may be read at all, so it has to pass before check_key
// follows them. A borrowed member is reached through its network match and is refused outright
// when network is false; an owned one is then judged by the shape of its token alone.
bool checker::member_readable(const instantiation* m, bool network) {
  if (m->borrowed) {
    if (!network || !matches.count(m->net)) return false;
    const pmatch* t = m->net;
    if (!passing(t) || !nodes.count(t->node)) return false;
    for (const pmatch* u = t; u; u = u->parent) {
      // Looked up before u->w and u->parent are read, so a bad parent pointer ends the climb
      // instead of being followed. A level without an element is accepted.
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

bool checker::check_key(const instantiation* m) {
  wme* e[max_elements + 1];
  const int n = inst_elements(m, e);
  // Up to 4 tags there is no separate key and recency_key is null; from 5 up to inline_key it
  // points at the member's own key_space, and beyond that it must point elsewhere.
  if (m->key_length != n || (n <= 4) != !m->recency_key ||
      (n > 4 && (n <= inline_key) != (m->recency_key == m->key_space)))
    return fail("conjunto de conflitos: chave de recencia malformada");
  std::vector<time_tag> lex, mea;
  for (int k = 1; k <= n; ++k) lex.push_back(e[k]->tag);
  mea = lex;
  std::sort(lex.begin(), lex.end(), std::greater<>());
  // The first element keeps its place and the rest sort newest first: tags 3, 9, 5 give lex 9 5 3
  // and mea 3 9 5. Either order is accepted, whatever strategy is set. Needs n of at least 1.
  std::sort(mea.begin() + 1, mea.end(), std::greater<>());
  std::vector<time_tag> key;
  for (int k = 0; k < n; ++k) key.push_back(key_tag(m, k));
  if (key != lex && key != mea)
    return fail("conjunto de conflitos: chave de recencia difere do token");
  uint64_t word[2] = {0, 0};
  // Two tags go in each word, the earlier in the high half: key 9 5 3 gives top 0x8000000980000005
  // and mid 0x8000000300000000.
  for (int k = 0; k < 4 && k < n; ++k)
    word[k / 2] |= packed(key[static_cast<size_t>(k)]) << (k % 2 ? 0 : 32);
  if (m->top != word[0] || m->mid != word[1])
    return fail("conjunto de conflitos: chave de recencia mal resumida");
  return true;
}

// The tree must be a heap by priority whose in-order walk gives exactly the list, which also
// exposes members missing from the tree.
bool checker::check_tree(const std::vector<const instantiation*>& list) {
  const cs_state& s = in.cs;
  if (s.root && s.root->parent)
    return fail("conjunto de conflitos: raiz da arvore com pai");
  // In-order walk with an explicit stack, bounded by the members.
  std::vector<const instantiation*> order, stack;
  for (const instantiation* x = s.root; x || !stack.empty();) {
    while (x) {
      // Membership is tested before x is read, and the stack bound ends a descent whose left links
      // form a loop.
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

bool checker::check_member_index(uint32_t owned) {
  const hash_table& t = in.cs.members;
  if (t.count != owned)
    return fail("conjunto de conflitos: indice de membros com outro numero");
  if (!t.slots) {
    if (owned) return fail("conjunto de conflitos: indice de membros vazio");
    return true;
  }
  // With log2 4 the mask must be 15, and at most 16 members may be held.
  if (t.mask != (uint32_t{1} << t.log2) - 1 || t.count > t.mask + 1)
    return fail("conjunto de conflitos: indice de membros malformado");
  std::unordered_set<const instantiation*> seen;
  for (uint32_t i = 0; i <= t.mask; ++i)
    for (auto* m = static_cast<const instantiation*>(t.slots[i]); m;
         m = m->same_next) {
      // The insert into seen also stops a chain that loops or a member filed twice.
      if (!members.count(m) || m->borrowed || !seen.insert(m).second)
        return fail("conjunto de conflitos: indice com quem nao e membro");
      // The low bits of the hash choose the slot: hash 0x35 under mask 15 belongs in slot 5.
      if ((m->member_hash & t.mask) != i ||
          m->member_hash != hash_step(m->tok->id_hash, m->prod->name))
        return fail("conjunto de conflitos: membro fora do seu hash");
    }
  // Everything in seen is a distinct owned member, so equal numbers mean that none is left out.
  if (seen.size() != owned)
    return fail("conjunto de conflitos: membro fora do indice");
  return true;
}

// The list walk comes first because it fills members, which the tree and index checks rely on.
// That set must start empty, or the first repeat would count as a cycle.
bool checker::check_cs(bool network) {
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
      // On a tie the higher seq comes first: 8 before 7 passes, 7 before 8 or two equal values
      // fail.
      if (d < 0 || (d == 0 && prev->seq <= m->seq))
        return fail("conjunto de conflitos: fora de ordem em " + name(m->prod) +
                    " " + tags(m));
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
  // A tree marked stale is not compared, but the index must be right either way.
  return (s.tree_stale || check_tree(list)) && check_member_index(owned);
}

// Checks the links between matches and members from both sides, then looks for duplicates. Uses
// the members set that check_cs fills.
bool checker::check_members_held() {
  std::unordered_map<uint64_t, std::vector<const instantiation*>> same;
  for (const pmatch* t : matches) {
    size_t k = 0;
    for (const instantiation* x = t->insts; x; x = x->same_match)
      if (++k > walk_limit || !members.count(x) || !x->borrowed || x->net != t)
        return fail(
            "rede: lista de membros de casamento com quem nao e o "
            "seu");
  }
  for (const instantiation* m = in.cs.first; m; m = m->next) {
    const production* p = m->prod;
    // Compares the pointer, so a member of a production since replaced under the same name fails
    // too.
    if (find_production(in, p->name) != p || !p->match)
      return fail("conjunto de conflitos: membro de regra que nao existe");
    if (m->borrowed ? m->net->node != p->match->last
                    : !terminal_holds(in, p, m->tok))
      return fail("conjunto de conflitos: membro " + name(p) + " " + tags(m) +
                  " que a rede nao tem");
    if (m->borrowed) {
      // The member must occur exactly once in the list of its match; the step limit ends a looping
      // list.
      size_t on = 0, k = 0;
      for (const instantiation* x = m->net->insts; x && k < walk_limit;
           x = x->same_match, ++k)
        if (x == m) ++on;
      if (on != 1)
        return fail(
            "conjunto de conflitos: membro fora da lista do seu "
            "casamento");
    }
    wme* e[max_elements + 1];
    const int n = inst_elements(m, e);
    uint32_t id = hash_seed;
    for (int k = 1; k <= n; ++k)
      id = hash_step(id, static_cast<uint32_t>(e[k]->tag));
    // The name fills the high 32 bits and the hash of the tags the low ones. A shared hash merely
    // puts members in one bucket; the tags decide below, so a borrowed and an owned copy of one
    // instantiation also count as repeated.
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

}  // namespace ops5::invariant_check
