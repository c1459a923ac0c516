// Action parser: right-hand side to action code (a tree of cells).
#pragma once

#include "core/types.h"

namespace ops5 {

struct tree_cell;
struct list_cell;

tree_cell* parse_rhs(interp& in, list_cell** vars, list_cell** evars);

}  // namespace ops5
