// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "actions/act.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

bool o_act(interp& in, const tree_cell* actions, const token* t) { return {};}
term_result* eval_term(interp& in, const tree_cell* term, const token* t) { return {};}
wme* eval_designator(interp& in, const tree_cell* term, const token* t) { return {};}
term_result* call_external(interp& in, const tree_cell* call_cell, const token* t) { return {};}
int cmd_call(interp& in) { return {};}

}  // namespace ops5
