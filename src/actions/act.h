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

// What evaluating a term gives: `failed` after a run-time error (the
// firing stops); otherwise the result, which is null for a function that
// yields nothing (crlf, rjust, tabto).
struct term_value {
  term_result* result = nullptr;
  bool failed = false;
};

// Runs the actions in order; false as soon as one raised a run-time error.
bool o_act(actions_ctx& in, const tree_cell* actions, const token* t);
// The value of a term.  `hung`: the items an openfile or default action
// hangs after this term (term_follower in compiler/rhs.h), 0 elsewhere.
term_value eval_term(actions_ctx& in, const tree_cell* term, const token* t,
                     int hung = 0);
// The value of a variable, as eval_term gives it for a variable term.
term_result* eval_var(actions_ctx& in, const var_def* v, const token* t);
wme* eval_designator(actions_ctx& in, const tree_cell* term, const token* t);
// Calls an external-function cell (code::ext_fn_cell) with its argument
// chain; the result is the vector of the function's results.
term_value call_external(actions_ctx& in, const tree_cell* call_cell,
                         const token* t, int hung = 0);
// Gives every variable of a production its matched meaning back (done at
// the start of each firing: bind and cbind may have rebound it).
void restore_bindings(actions_ctx& in, list_cell* vars);

}  // namespace ops5
