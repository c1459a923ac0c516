// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "actions/functions.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

term_result* o_functact(interp& in, const tree_cell* fn, const token* t) { return {};}
value_cell* computefun(interp& in, const tree_cell* node, const token* t) { return {};}
symbol_id genatom(interp& in) { return {};}

}  // namespace ops5
