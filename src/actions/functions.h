// Right-hand-side functions and compute.
#pragma once

#include <cstdint>

#include "actions/act.h"
#include "core/types.h"

namespace ops5 {

struct actions_ctx;
struct tree_cell;
struct token;
struct term_result;
struct value_cell;

struct functions_state {
  int32_t genatom_counter = 0;  // the number of the next ?N name
};

// A function term's value (see eval_term).
term_value o_functact(actions_ctx& in, const tree_cell* fn, const token* t,
                      int hung = 0);
value_cell* computefun(actions_ctx& in, const tree_cell* node, const token* t);
// A fresh atom ?N (skipping names that exist).
symbol_id genatom(actions_ctx& in);

}  // namespace ops5
