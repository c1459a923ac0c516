// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "image/edit.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

void save_program(interp& in, FILE* stream) {}
bool edit_production(interp& in, production* p) { return {};}
bool list_matches(interp& in, list_cell* productions) { return {};}
int cmd_save(interp& in) { return {};}
int cmd_editor(interp& in) { return {};}
int cmd_edit(interp& in) { return {};}
int cmd_matches(interp& in) { return {};}

}  // namespace ops5
