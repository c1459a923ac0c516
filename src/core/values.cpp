// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "core/values.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

void values_init(interp& in) {}
value_cell* new_cell(interp& in) { return {};}
value_cell* atom_cell(interp& in, symbol_id id) { return {};}
value_cell* int_cell(interp& in, int16_t v) { return {};}
value_cell* float_cell(interp& in, double x) { return {};}
void release_cell(interp& in, value_cell* c) {}
void end_atom_sharing(interp& in) {}
void sweep_temporaries(interp& in) {}
int o_const_comp(interp& in, token_code code, const value_cell* a, const value_cell* b) { return {};}
float float_value(interp& in, const value_cell* c) { return {};}
int16_t int_value(interp& in, const value_cell* c) { return {};}
symbol_id atom_value(interp& in, const value_cell* c) { return {};}
int print_value(interp& in, FILE* stream, const value_cell* c) { return {};}

}  // namespace ops5
