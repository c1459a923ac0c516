// Tokens (whole matches held by instantiations) and the cells of element
// lists (the firing history's).
//
// The network's own partial matches are match/network.h's; a token is
// the flat copy an instantiation takes of one when it fires, or when it
// is made outside the network.
//
// Invariants: tokens are identified by the time tags of their elements,
// never by address (id_hash is a function of those tags, in slot order,
// as a partial match's id is); lists in transit grow at the front.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>

#include "core/free_chain.h"
#include "core/types.h"

namespace ops5 {

struct match_ctx;

struct wme;

constexpr int inline_elems = 8;

struct token {
  uint8_t direction;  // code::add or code::del
  uint8_t count;      // elements, 1..max_elements
  uint32_t tag_sum;
  uint32_t id_hash;  // of the time tags in slot order: equal tokens agree
  wme** elems;       // count + 1 slots; slot 0 spare
  token* link;       // next in a list; free-list link
  // The element array of a token of up to inline_elems - 1 elements, in
  // the record itself (a longer one takes an array of its own).
  wme* inline_array[inline_elems];
};

// A cell of an element list (newest first).
struct mem_cell {
  wme* elem;
  mem_cell* link;  // next (older) cell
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
// A token of n elements, elems[1..n].
token* token_from(match_ctx& in, uint8_t direction, wme* const* elems, int n);
bool token_equal(const token* t, const token* u);
void token_free(match_ctx& in, token* t);
void print_token(match_ctx& in, FILE* stream, const token* t);
// "(" the time tags ")" and a new line, as print_token writes a token.
void print_tags(FILE* stream, const wme* const* elems, int n);

mem_cell* new_mem_cell(match_ctx& in, wme* w, mem_cell* link);
void free_mem_cells(match_ctx& in, mem_cell* list);

}  // namespace ops5
