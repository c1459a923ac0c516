// Right-hand-side functions and compute.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace ops5 {

struct actions_ctx;

struct tree_cell;
struct token;
struct term_result;
struct value_cell;

struct functions_state {
  int16_t genatom_counter = 0;
};

term_result* o_functact(actions_ctx& in, const tree_cell* fn, const token* t);
value_cell* computefun(actions_ctx& in, const tree_cell* node, const token* t);
// A fresh atom ?N (skipping names that exist).
symbol_id genatom(actions_ctx& in);

}  // namespace ops5
