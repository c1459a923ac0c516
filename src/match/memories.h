// Node memories: the token memories of join, not and prod nodes and the
// element memories of joins, each a list with hash indexes beside it.
//
// Invariants:
// - A memory's list (left_mem or insts, right_mem) holds its records
//   newest first; `prev` links it the other way.
// - The tokens of a node fed by the alpha network are also on identity
//   chains (by id_hash), newest first, and so are those of a prod node fed
//   by a join once find_token has asked for them; a right memory's cells
//   are on chains by their element's time tag.
// - In a keyed node (one with equality join tests) every stored record
//   carries the key_hash of its join values, and is on the chain of that
//   key, newest first: always for elements, and for tokens while the node
//   keeps its left chains (left_keyed).  Records whose values differ at a
//   keyed test cannot join, and equal values hash alike, so a walk of one
//   chain meets the records that join, in the order a walk of the whole
//   list meets them.  Left chains serve element arrivals only: a node
//   builds them when a second arrival would walk a long left memory, and
//   keeps them from then on.
// - An unkeyed not node whose tests read only some slots of its tokens
//   shares one count among the tokens that agree in those slots (their
//   `share`): such tokens join the same elements.  A share without tokens
//   is kept, for tokens that come back with the same elements, until the
//   node's element memory changes or the firing (or top-level change)
//   ends.
// - Chains are those of match/chains.h; a retired node holds no records
//   and no slot arrays.
#pragma once

#include <cstdint>

#include "compiler/net.h"
#include "core/free_chain.h"
#include "core/types.h"
#include "core/values.h"
#include "match/chains.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5 {

struct match_ctx;

// An equality join test: the new element's `field` against `bound_field`
// of the token's element number `ce`.
struct join_key {
  uint8_t ce;
  uint8_t bound_field;
  uint8_t field;
};

constexpr int max_join_keys = 8;    // further equalities are tested, not hashed
constexpr int max_share_slots = 6;  // not nodes reading more share nothing

// The count of elements that join the tokens of one not node agreeing in
// the slots its tests read.
struct count_share {
  count_share* next;  // chain of the node's table; free-list link
  count_share* idle_next;
  uint32_t hash;
  uint32_t members;  // tokens of the node's memory holding it
  uint32_t count;
  bool idle;  // on the node's idle list
  time_tag tags[max_share_slots];
};

struct node_index {
  hash_table ids;        // tokens found by identity
  hash_table right_ids;  // element memory by time tag
  hash_table left_keys;  // keyed nodes: tokens by join values
  hash_table right_keys;
  net_node* out;        // join, not: the node that stores what it passes on
  uint8_t key_count;    // 0: the node walks its whole memories
  bool by_identity;     // its tokens are on identity chains
  bool left_keyed;      // its tokens are on key chains
  uint8_t long_walks;   // element arrivals that walked all its tokens
  uint32_t left_count;  // tokens in its memory
  join_key keys[max_join_keys];
  // Not nodes: the token slots its tests read (share_count 0: counts are
  // not shared), the shares, and those left without tokens.
  uint8_t share_count;
  bool untested;  // no join tests: every element joins
  uint8_t share_slots[max_share_slots];
  hash_table shares;
  count_share* idle;
  uint32_t idle_epoch;  // memories_state::epoch of the idle list
  node_index* next_free;
};

struct memories_state {
  free_chain<node_index, &node_index::next_free> free_indexes;
  free_chain<count_share, &count_share::next> free_shares;
  // One epoch per firing, or per change made outside a run: shares left
  // without tokens do not outlive theirs.
  uint32_t epoch = 0;
  int64_t epoch_firing = -1;
  free_blocks<32> free_slots;  // slot arrays of 2^k, linked through slot 0
};

// w's value at position p; nil beyond the element.
inline value_cell* field_or_nil(const wme* w, int p, value_cell* nil) {
  return p < w->count ? w->fields[p] : nil;
}

// Gives a join, not or prod node its index (keys from its join tests),
// once; a retired node gets none.
node_index* index_node(match_ctx& in, net_node* n);
inline node_index* node_index_of(match_ctx& in, net_node* n) {
  return n->ix ? n->ix : index_node(in, n);
}

// The tokens a node stores: a prod node's matches, a join's or a not
// node's left memory.
token*& token_list(net_node* n);
// Token memories (left_mem of a join or not node, insts of a prod node).
// key: the token's join values (token_key), read in keyed nodes only;
// identity: put it on an identity chain too.
void store_token(match_ctx& in, net_node* n, token* t, uint32_t key,
                 bool identity);
// Takes a stored token out of n's memory.
void unlink_token(net_node* n, token* t);
// Unlinks and returns the first stored token equal to the one-element
// token of w (a token of an identity memory); null if none.
token* take_element_token(net_node* n, const wme* w);
// The first stored token equal to t, or null.
const token* find_token(match_ctx& in, net_node* n, const token* t);

// Element memories of joins and not nodes.
mem_cell* store_element(match_ctx& in, net_node* j, wme* w, uint32_t key);
// Unlinks and returns the first cell holding an element with w's time
// tag; null if none.  The caller gives it back with free_mem_cells.
mem_cell* take_element(net_node* j, const wme* w);

// Before an element arrival walks the tokens: true when the walk may
// follow the key's chain (the node keeps left chains), false when it must
// walk the whole memory comparing key_hash.
bool prepare_left_walk(match_ctx& in, net_node* j, node_index* x);

// Join values of a token (left side) and of an element (right side).
uint32_t token_key(const match_ctx& in, const node_index* x, const token* t);
uint32_t element_key(const match_ctx& in, const node_index* x, const wme* w);
// The first record of the chain a key hashes to (records of other keys
// may follow; compare key_hash).
inline token* left_chain(const node_index* x, uint32_t key) {
  const hash_table& t = x->left_keys;
  return t.slots ? static_cast<token*>(t.slots[key & t.mask]) : nullptr;
}
inline mem_cell* right_chain(const node_index* x, uint32_t key) {
  const hash_table& t = x->right_keys;
  return t.slots ? static_cast<mem_cell*>(t.slots[key & t.mask]) : nullptr;
}

// Count shares of a not node's tokens.  find_share: the share of t's
// slots, or null (a share without tokens is dropped as soon as it may be
// out of date, so one found is current).  add_share: a new share for t
// with the given count.
count_share* find_share(node_index* x, const token* t, uint32_t* hash);
count_share* add_share(match_ctx& in, node_index* x, const token* t,
                       uint32_t hash, uint32_t count);
// A token leaves its share; a change of the element memory drops the
// shares left without tokens.
void leave_share(match_ctx& in, node_index* x, token* t);
void element_memory_changed(match_ctx& in, node_index* x);
// Called for every change entering the network.
void next_epoch(match_ctx& in);

// Frees every record the node's memories hold and its index; the node
// keeps empty memories.
void release_memories(match_ctx& in, net_node* n);

}  // namespace ops5
