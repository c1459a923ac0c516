// The top-level make, remove, wm and ppwm, and working-memory patterns.
#pragma once

#include "core/types.h"

namespace ops5 {

struct tree_cell;
struct list_cell;

// Pattern: chain (by right) of element cells (kind = designator 0..126,
// left = constant cell 0xcf).  Null on failure or when empty.
tree_cell* parse_pattern(interp& in);
tree_cell* parse_field(interp& in);
tree_cell* parse_constant(interp& in);
void free_pattern(interp& in, tree_cell* pattern);
void list_wm(interp& in, list_cell* tags);
void list_matching_wm(interp& in, list_cell* pairs);

int cmd_make(interp& in);
int cmd_remove(interp& in);
int cmd_wm(interp& in);
int cmd_ppwm(interp& in);

}  // namespace ops5
