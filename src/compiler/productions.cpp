// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "compiler/productions.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

production* create_production(interp& in, symbol_id name, list_cell* vars, list_cell* evars) { return {};}
production* find_production(const interp& in, symbol_id name) { return {};}
void excise(interp& in, list_cell* chain) {}
void remove_from_table(interp& in, production* p) {}
net_node* production_terminal(const production* p) { return {};}
int cmd_p(interp& in) { return {};}
int cmd_excise(interp& in) { return {};}

}  // namespace ops5
