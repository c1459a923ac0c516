// Right-hand-side functions and compute.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace ops5 {

struct tree_cell;
struct token;
struct term_result;
struct value_cell;

struct functions_state {
  int32_t genatom_counter = 0;  // the number of the next ?N name
};

term_result* o_functact(interp& in, const tree_cell* fn, const token* t);
value_cell* computefun(interp& in, const tree_cell* node, const token* t);
// A fresh atom ?N (skipping names that exist).
symbol_id genatom(interp& in);

}  // namespace ops5
