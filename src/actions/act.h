// Action execution: the compiled right-hand side of one firing.
#pragma once

#include "core/types.h"

namespace ops5 {

struct actions_ctx;

struct tree_cell;
struct token;
struct term_result;
struct wme;
struct var_def;
struct list_cell;

struct act_state {
  // Items that openfile and default hang at the end of the left chain of
  // the term being evaluated (file term, direction, stream kind); 0 for
  // terms of every other action.
  int hung = 0;
};

// Runs the actions in order; false as soon as one raised a run-time error.
bool o_act(actions_ctx& in, const tree_cell* actions, const token* t);
// The value of a term; null after a run-time error or for a function that
// yields nothing (crlf, rjust, tabto).
term_result* eval_term(actions_ctx& in, const tree_cell* term, const token* t);
// The value of a variable, as eval_term gives it for a variable term.
term_result* eval_var(actions_ctx& in, const var_def* v, const token* t);
wme* eval_designator(actions_ctx& in, const tree_cell* term, const token* t);
// Calls an external function cell (kind 0xc9) with its argument chain;
// returns the vector result, null after a run-time error.
term_result* call_external(actions_ctx& in, const tree_cell* call_cell,
                           const token* t);
// The first operand of a function whose operands are optional (accept,
// acceptline, and the external-function cell 0xc9): its left when that is
// a constant or a variable, unless that cell is only the item an openfile
// or default action hung after the function (the parser hangs their later
// operands at the end of the first term's left chain).  Null for none.
const tree_cell* first_operand(const actions_ctx& in, const tree_cell* fn);
// Gives every variable of a production its matched meaning back (done at
// the start of each firing: bind and cbind may have rebound it).
void restore_bindings(actions_ctx& in, list_cell* vars);

}  // namespace ops5
