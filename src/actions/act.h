// Action execution.
#pragma once

#include "core/types.h"

namespace ops5 {

struct tree_cell;
struct token;
struct term_result;
struct wme;

struct act_state {
  int dummy = 0;
};

bool o_act(interp& in, const tree_cell* actions, const token* t);
term_result* eval_term(interp& in, const tree_cell* term, const token* t);
wme* eval_designator(interp& in, const tree_cell* term, const token* t);
// Calls an external function cell (kind 0xc9) with its argument chain;
// returns the vector result, null after a run-time error.
term_result* call_external(interp& in, const tree_cell* call_cell,
                           const token* t);

int cmd_call(interp& in);

}  // namespace ops5
