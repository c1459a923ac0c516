// Terms: their values, the right-hand-side functions, compute and the
// calls of external functions.
#pragma once

#include <cstdint>
#include <span>

#include "core/types.h"

namespace ops5 {

struct actions_ctx;
struct action_code;
struct term;
struct operand;
struct ext_entry;
struct token;
struct term_result;
struct value_cell;
struct var_def;
struct wme;

struct functions_state {
  int32_t genatom_counter = 0;  // the number of the next ?N name
};

// What evaluating a term gives: `failed` after a run-time error (the
// firing stops); otherwise the result, which is null for a function that
// yields nothing (crlf, rjust, tabto).
struct term_value {
  term_result* result = nullptr;
  bool failed = false;
};

// The value of a term of `code`, for the instantiation's token t (null at
// the top level).
term_value eval_term(actions_ctx& in, const action_code& code, const term& x,
                     const token* t);
// The value of a constant or a variable.
term_result* eval_operand(actions_ctx& in, const operand& o, const token* t);
// The value of a variable, as eval_term gives it for a variable term.
term_result* eval_var(actions_ctx& in, const var_def* v, const token* t);
// The element a designator names; null after a run-time error.
wme* eval_designator(actions_ctx& in, const operand& d, const token* t);
// The value of the expression below node `root` of code.
value_cell* eval_compute(actions_ctx& in, const action_code& code,
                         uint32_t root, const token* t);
// Appends a result's values to the external functions' value table; past
// its size the run-time error "fora do limite" (and false).
bool push_values(actions_ctx& in, const term_result* r);
// Calls an external function with the values pushed since value_last was
// reset; the result is the vector of the function's results.
term_value call_external(actions_ctx& in, const ext_entry* fn);
// A fresh atom ?N (skipping names that exist).
symbol_id genatom(actions_ctx& in);

}  // namespace ops5
