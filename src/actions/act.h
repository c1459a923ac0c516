// Action execution: the compiled right-hand side of one firing.
#pragma once

#include <vector>

#include "match/wm.h"

namespace ops5 {

struct actions_ctx;
struct action_code;

// What the actions of a firing leave for the run: halt and return ask it
// to stop after the firing.
struct act_state {
  bool halt_requested = false;
  // The values of the make or modify being evaluated, reused from one to
  // the next so that a firing allocates nothing for them.
  std::vector<field_value> written;
};
struct token;
struct list_cell;

// Runs the actions in order; false as soon as one raised a run-time error.
bool run_actions(actions_ctx& in, const action_code& code, const token* t);
// Gives every variable of a production its matched meaning back (done at
// the start of each firing: bind and cbind may have rebound it).
void restore_bindings(actions_ctx& in, list_cell* vars);

}  // namespace ops5
