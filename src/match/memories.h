// Node memories: the token memories of join, not and prod nodes and the
// element memories of joins, each a list with hash indexes beside it.
//
// Invariants:
// - A memory's list (left_mem or insts, right_mem) holds its records
//   newest first; `prev` links it the other way.
// - Every stored record is on one identity chain of its node (tokens by
//   id_hash, cells by their element's time tag), newest first, so the
//   first equal record of its chain is the first equal record of the list.
// - In a keyed node (one with equality join tests) every stored record is
//   also on the chain of its key_hash, newest first.  Records whose values
//   differ at a keyed test cannot join, and equal values hash alike, so a
//   walk of one chain meets the records that join, in the order a walk of
//   the whole list meets them.
// - Chains live in arrays of 2^k slots taken from the main area and
//   recycled per k; a retired node holds no records and no arrays.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "core/values.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5 {

struct net_node;

struct hash_table {
  void** slots = nullptr;  // null until the first record
  uint32_t mask = 0;
  uint32_t count = 0;
  uint8_t log2 = 0;
};

// An equality join test: the new element's `field` against `bound_field`
// of the token's element number `ce`.
struct join_key {
  uint8_t ce;
  uint8_t bound_field;
  uint8_t field;
};

constexpr int max_join_keys = 8;  // further equalities narrow nothing more

struct node_index {
  hash_table left_ids;   // token memory by identity
  hash_table right_ids;  // element memory by time tag
  hash_table left_keys;  // keyed nodes: tokens by join values
  hash_table right_keys;
  uint8_t key_count;  // 0: the node walks its whole memories
  join_key keys[max_join_keys];
  node_index* next_free;
};

struct memories_state {
  node_index* free_indexes = nullptr;
  void** free_slots[32] = {};  // slot arrays of 2^k, linked through slot 0
};

// w's value at position p; nil beyond the element.
inline value_cell* field_or_nil(const wme* w, int p, value_cell* nil) {
  return p < w->count ? w->fields[p] : nil;
}

// Slot arrays of 2^log2 null pointers, for any table of the interpreter.
void** take_slot_array(interp& in, uint8_t log2);
void give_slot_array(interp& in, void** slots, uint8_t log2);

// Gives a join, not or prod node its index (keys from its join tests),
// once; a retired node gets none.
node_index* index_node(interp& in, net_node* n);

// Token memories (left_mem of a join or not node, insts of a prod node).
void store_token(interp& in, net_node* n, token* t);
// Unlinks the first stored token equal to t and returns it; null if none.
token* take_token(interp& in, net_node* n, const token* t);
const token* find_token(const net_node* n, const token* t);

// Element memories of joins and not nodes.
void store_element(interp& in, net_node* j, wme* w);
// Frees the first cell holding an element with w's time tag.
bool drop_element(interp& in, net_node* j, const wme* w);

// Join values of a token (left side) and of an element (right side).
uint32_t token_key(const interp& in, const node_index* x, const token* t);
uint32_t element_key(const interp& in, const node_index* x, const wme* w);
// The first record of the chain a key hashes to (records of other keys
// may follow; compare key_hash).
token* left_chain(const node_index* x, uint32_t key);
mem_cell* right_chain(const node_index* x, uint32_t key);

// Frees every record the node's memories hold and its index; the node
// keeps empty memories.
void release_memories(interp& in, net_node* n);

}  // namespace ops5
