// Conflict set and strategies.
//
// Invariants: the set is always sorted by dominance; among equals the
// most recently inserted comes first; a recency key is fixed when its
// instantiation is made.  The members are a list from `first` through
// `next`, in that order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/free_chain.h"
#include "core/types.h"
#include "match/chains.h"

namespace ops5 {

struct match_ctx;

struct production;
struct token;
struct pmatch;
struct wme;

constexpr int inline_key = 6;  // longer keys take an array of their own
static_assert((inline_key + 1) * sizeof(time_tag) >= sizeof(void*),
              "a free key array has room for its link");

// A member takes three cache lines; what making, placing and taking out
// one of up to four elements touches is in the first two.
struct instantiation {
  production* prod;
  uint8_t specificity;
  uint8_t key_length;
  // A member made by the network reads its partial match (`net`, on
  // whose list of members it is) while in the set and takes a token of
  // its own when popped; any other holds its token (`tok`) and is on the
  // member index.
  bool borrowed;
  uint32_t priority;  // the tree is a heap on it
  token* tok;
  pmatch* net;
  instantiation* same_match;  // the next member of net's list
  // The recency key: time tags, most significant first.  `top` packs the
  // first two and `mid` the next two (0 for a missing one), so most
  // comparisons end there; a key of up to four tags is those alone
  // (`recency_key` null), a longer one is all in `recency_key`:
  // `key_space` up to inline_key tags, an array of its own beyond.
  time_tag* recency_key;
  uint64_t top;
  uint64_t mid;
  instantiation* next;  // the following member (free-list link when free)
  // Meaningful only while the instantiation is a member of the set.
  instantiation* prev;
  instantiation* left;  // the order tree
  instantiation* right;
  instantiation* parent;
  uint64_t seq;              // insertion number: newer first among equals
  instantiation* same_next;  // chain of the member index (owned ones)
  uint32_t member_hash;      // of the production's name and the token
  time_tag key_space[inline_key];
};
// The tag of a key at k (from 0).
inline time_tag key_tag(const instantiation* i, int k) {
  if (i->key_length > 4) return i->recency_key[k];
  const uint64_t w = k < 2 ? i->top : i->mid;
  return static_cast<time_tag>(
      static_cast<uint32_t>(k % 2 ? w : w >> 32) ^ 0x80000000U);
}

struct cs_state {
  instantiation* first = nullptr;
  instantiation* last = nullptr;
  instantiation* root = nullptr;  // the members as a search tree
  free_chain<instantiation, &instantiation::next> free;
  instantiation* last_placed = nullptr;
  uint32_t size = 0;   // members
  uint32_t owned = 0;  // members with tokens of their own (not borrowed)
  // The tree is rebuilt from the list when it is needed next, after a
  // batch too large to place or take out one by one.
  bool tree_stale = false;
  uint32_t tree_unlinks = 0;  // removals since the tree was last used
  std::vector<instantiation*> scratch;
  free_blocks<max_elements + 1> free_keys;  // key arrays by length
  token_code strategy = code::kw_lex;
  uint64_t inserted = 0;
  uint32_t random = 0x9e3779b9U;
  hash_table members;  // by production name and token (member_hash)
};

void cs_insert(match_ctx& in, production* p, token* t);
// An instantiation of a full partial match, its key made under the
// strategy in force, not yet placed; cs_place puts it in the set.  The
// network takes the member out (cs_remove_match) before the partial
// match goes.
instantiation* cs_make_match(match_ctx& in, production* p, pmatch* t);
void cs_place(match_ctx& in, instantiation* i);
// Places the additions of one change, given in the order they are made:
// in decreasing dominance, ties (if any) in the order they are inserted.
// A batch large for the set is merged into its list at once.
void cs_place_batch(match_ctx& in, std::vector<instantiation*>& adds,
                    bool ties);
// Before k removals: a batch large for the set takes its members out of
// the list alone (the tree is rebuilt when next needed).
void cs_expect_removals(match_ctx& in, size_t k);
// Whether additions are in decreasing dominance; *ties: some tie.
bool cs_in_order(const std::vector<instantiation*>& adds, bool* ties);
// Removes the member of p's name whose token is t's (t is freed), or
// whose elements are the partial match's.
void cs_remove(match_ctx& in, production* p, token* t);
void cs_remove_match(match_ctx& in, const production* p, const pmatch* t);
// Removes every member reading the partial match.
void cs_remove_members_of(match_ctx& in, pmatch* t);
// The elements of an instantiation in condition-element order, into
// out[1..n]; n.
int inst_elements(const instantiation* i, wme** out);
instantiation* cs_pop(match_ctx& in);
// Reinserts a recorded instantiation; false (and not inserted) when the
// set already holds one of a same-named production with an equal token.
bool cs_reinsert(match_ctx& in, instantiation* i);
// Removes and frees the member matching a record by name and token.
void cs_remove_record(match_ctx& in, const instantiation* i);
void free_instantiation(match_ctx& in, instantiation* i);
int dominates(const instantiation* a, const instantiation* b);
void print_cs(match_ctx& in, FILE* stream);
// Writes the strategy in force ("a estrategia e' lex").
void write_strategy(match_ctx& in, FILE* stream);
// The strategy from now on: code::kw_lex or code::kw_mea.
void set_strategy(match_ctx& in, token_code strategy);

}  // namespace ops5
