// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "compiler/lhs.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

tree_cell* parse_lhs(interp& in, list_cell** vars, list_cell** evars) { return {};}

}  // namespace ops5
