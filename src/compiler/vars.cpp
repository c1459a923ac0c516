// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "compiler/vars.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

var_def* new_var_def(interp& in, symbol_id name, uint8_t kind, uint8_t ce, uint8_t field) { return {};}
var_def* find_by_key(symbol_id key, list_cell* list) { return {};}

}  // namespace ops5
