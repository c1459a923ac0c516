// Tokens (partial matches) and the cells of right memories.
//
// Invariants: tokens are identified by the time tags of their elements,
// never by address (id_hash is a function of those tags, in slot order);
// memories and lists in transit grow at the front.  The links after
// `link` belong to the memory that stores the record (match/memories.h)
// and mean nothing elsewhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>

#include "core/free_chain.h"
#include "core/types.h"

namespace ops5 {

struct match_ctx;

struct wme;
struct mem_cell;
struct value_cell;
struct count_share;
struct instantiation;

constexpr int inline_elems = 8;

struct token {
  uint8_t direction;     // code::add or code::del
  uint8_t count;         // elements, 1..max_elements
  uint32_t match_count;  // not-node left memory: joining right elements
  uint32_t tag_sum;
  uint32_t id_hash;   // of the time tags in slot order: equal tokens agree
  uint32_t key_hash;  // stored: of the values its node joins on
  wme** elems;        // count + 1 slots; slot 0 spare
  token* link;        // next (older) in a memory; next in transit
  token* prev;        // stored: the newer neighbour in the memory
  token* id_next;     // stored where found by identity: identity chain
  token* key_next;    // stored in a keyed memory: join-value chain
  token* key_prev;
  // Stored tokens built on stored tokens: a token made by a join or a
  // not node from token `parent` (and the element of cell `rparent`)
  // is a child of both, until it leaves its memory.
  token* parent;
  mem_cell* rparent;
  token* children;  // first child
  token* lnext;     // siblings under `parent`
  token* lprev;
  token* rnext;  // siblings under `rparent`
  token* rprev;
  union {
    count_share* share;      // stored in a not node that shares counts
    instantiation* lent_to;  // stored in a prod node: the member reading it
  };
  // The element array of a token of up to inline_elems - 1 elements, in
  // the record itself (a longer one takes an array of its own).
  wme* inline_array[inline_elems];
};

constexpr int cell_values = 4;  // join tests whose values a cell keeps

struct mem_cell {
  wme* elem;
  mem_cell* link;  // next (older) cell
  mem_cell* prev;  // in a right memory: the newer neighbour
  mem_cell* id_next;
  mem_cell* key_next;
  mem_cell* key_prev;
  token* children;  // tokens its join built with this element
  uint32_t key_hash;
  // In a right memory: the element's values at the fields of the join's
  // first tests, so that testing a pair reads the cell, not the element.
  value_cell* values[cell_values];
};

static_assert(max_elements <=
                  std::numeric_limits<decltype(token::count)>::max(),
              "a token's element count is kept in its count byte");

struct tokens_state {
  free_chain<token, &token::link> free;
  free_blocks<max_elements + 1> free_arrays;  // by count, linked at slot 0
  free_chain<mem_cell, &mem_cell::link> free_cells;
};

token* token_of(match_ctx& in, uint8_t direction, wme* w);
token* token_extend(match_ctx& in, uint8_t direction, const token* t, wme* w);
token* token_copy(match_ctx& in, uint8_t direction, const token* t);
bool token_equal(const token* t, const token* u);
void token_free(match_ctx& in, token* t);
inline token* token_push(token* list, token* t) {
  t->link = list;
  return t;
}
// Frees the stored equal token; t goes on to *output as a deletion when
// that token was unblocked, and is freed otherwise (also when none).
token* not_memory_remove(match_ctx& in, token* list, token* t, token** output);
void print_token(match_ctx& in, FILE* stream, const token* t);
void print_token_list(match_ctx& in, FILE* stream, const token* list);

mem_cell* new_mem_cell(match_ctx& in, wme* w, mem_cell* link);
mem_cell* right_memory_add(match_ctx& in, mem_cell* list, wme* w);
// Frees the first cell holding an element with w's time tag.
mem_cell* right_memory_delete(match_ctx& in, mem_cell* list, const wme* w,
                              bool* found = nullptr);
void free_mem_cells(match_ctx& in, mem_cell* list);
void print_right_memory(match_ctx& in, FILE* stream, const mem_cell* list);

}  // namespace ops5
