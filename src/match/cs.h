// Conflict set and strategies.
//
// Invariants: the set is always sorted by dominance; among equals the
// most recently inserted comes first; a recency key is fixed when its
// instantiation is made.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/types.h"

namespace ops5 {

struct production;
struct token;
struct list_cell;

struct instantiation {
  production* prod;
  uint8_t specificity;
  token* tok;
  list_cell* recency_key;
  instantiation* next;
};

struct cs_state {
  instantiation* first = nullptr;
  instantiation* free = nullptr;
  token_code strategy = code::kw_lex;
};

void cs_insert(interp& in, production* p, token* t);
void cs_remove(interp& in, production* p, token* t);
instantiation* cs_pop(interp& in);
// Reinserts a recorded instantiation; false (and not inserted) when the
// set already holds one of a same-named production with an equal token.
bool cs_reinsert(interp& in, instantiation* i);
// Removes and frees the member matching a record by name and token.
void cs_remove_record(interp& in, const instantiation* i);
void free_instantiation(interp& in, instantiation* i);
int dominates(const instantiation* a, const instantiation* b);
void print_cs(interp& in, FILE* stream);
int show_or_set_strategy(interp& in, token_code code);

int cmd_cs(interp& in);
int cmd_strategy(interp& in);

}  // namespace ops5
