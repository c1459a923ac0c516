// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "shell/wm_commands.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

// Empty braces give a null pointer here and in the two parsers below; no token is consumed.
tree_cell* parse_pattern(interp& in) { return {};}
tree_cell* parse_field(interp& in) { return {};}
tree_cell* parse_constant(interp& in) { return {};}
void free_pattern(interp& in, tree_cell* pattern) {}
void list_wm(interp& in, list_cell* tags) {}
void list_matching_wm(interp& in, list_cell* pairs) {}
// For an int result the empty braces mean 0, so these four return 0 without reading the form.
int cmd_make(interp& in) { return {};}
int cmd_remove(interp& in) { return {};}
int cmd_wm(interp& in) { return {};}
int cmd_ppwm(interp& in) { return {};}

}  // namespace ops5
