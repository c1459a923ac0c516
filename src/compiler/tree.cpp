// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "compiler/tree.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

int tree_cell_size(int form) { return {};}
void* tc_value(const tree_cell* c) { return {};}
tree_cell* tc_left(const tree_cell* c) { return {};}
tree_cell* tc_right(const tree_cell* c) { return {};}
tree_cell* new_tree_cell(interp& in, uint8_t kind, void* value) { return {};}
tree_cell* set_left(tree_cell* c, tree_cell* left);    // form 7 only tree_cell* set_right(tree_cell* c, tree_cell* right);  // form 7 only void set_value(tree_cell* c, void* value);             // form 7 only tree_cell* append_right(tree_cell* chain, tree_cell* c) { return {};}
tree_cell* append_left(tree_cell* chain, tree_cell* c) { return {};}
void release_tree(interp& in, tree_cell* c) {}
tree_cell* compact_copy(interp& in, const tree_cell* c) { return {};}
void* table_lookup(const interp& in, const tree_cell* root, symbol_id key, name_of_fn name_of) { return {};}
tree_cell* table_insert(interp& in, tree_cell* root, uint8_t tag, void* record, name_of_fn name_of) { return {};}
tree_cell* table_remove(interp& in, tree_cell* root, symbol_id key, name_of_fn name_of) { return {};}

}  // namespace ops5
