// The invariant checker's record, shared by the checks of each subject:
// wm_invariants.cpp (working memory), history_invariants.cpp (the firing
// history), network_invariants.cpp (the match network) and
// cs_invariants.cpp (the conflict set, and its members against the
// network).  invariants.cpp runs them in that order, each relying on the
// records the ones before it found sound.  Internal to those files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/productions.h"
#include "core/symbols.h"
#include "core/types.h"
#include "match/context.h"
#include "match/cs.h"
#include "match/tokens.h"

namespace ops5 {

struct match_ctx;
struct wme;
struct value_cell;
struct production;
struct instantiation;
struct mem_cell;
struct alpha_mem;
struct bnode;
struct pmatch;
struct acell;
struct mem_index;
struct count_table;

namespace invariant_check {

// A list longer than this is taken for a cycle.
constexpr size_t walk_limit = size_t{1} << 26;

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

  // Working memory (wm_invariants.cpp).
  bool value_alive(const value_cell* v) const;
  bool check_wm();

  // The firing history (history_invariants.cpp).
  // A list of memory cells (a history list), bounded.
  bool cells(const mem_cell* c, std::vector<const mem_cell*>& out);
  bool check_history();

  // The match network (network_invariants.cpp).
  value_cell* value_at(const wme* w, int p) const;
  // The records of an index, chain by chain, bounded: f(record, slot).
  template <class R, R* R::*Next, class F>
  bool walk_index(const mem_index& x, const char* what, F f);
  bool check_alpha(const alpha_mem* a);
  static bool nan(const value_cell* v);
  // A memory's counts by values against a recount of its cells.
  bool check_counts(const alpha_mem* a, const count_table& t);
  // The output index records of a node: f(match, hash, slot) each.
  bool check_outs(const bnode* n,
                  const std::unordered_set<const pmatch*>& pass);
  bool check_node(const bnode* n);
  bool check_network();

  // The conflict set (cs_invariants.cpp).
  // The elements of a member, read only when they are known elements (or
  // anything, for a set filled outside the network).
  bool member_readable(const instantiation* m, bool network);
  bool check_key(const instantiation* m);
  bool check_tree(const std::vector<const instantiation*>& list);
  // The members with tokens of their own are on the member index; the
  // others on their partial match's list (checked with the network).
  bool check_member_index(uint32_t owned);
  // network: the members' tokens are also checked against the elements.
  bool check_cs(bool network);
  // Members against the network, once both are checked.
  bool check_members_held();
};

}  // namespace invariant_check
}  // namespace ops5
