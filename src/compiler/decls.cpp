// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "compiler/decls.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

class_def* find_class(const interp& in, symbol_id name) { return {};}
attr_def* find_attr(const interp& in, symbol_id name) { return {};}
class_def* create_class(interp& in, symbol_id name, list_cell* attrs) { return {};}
attr_def* create_attr(interp& in, symbol_id name, uint8_t state) { return {};}
void number_fields(interp& in) {}
void list_classes(interp& in, FILE* stream, list_cell* chain) {}
void write_attr_section(interp& in, FILE* f) {}
void write_class_section(interp& in, FILE* f) {}
int read_attr_section(interp& in, FILE* f) { return {};}
int read_class_section(interp& in, FILE* f) { return {};}
int cmd_literalize(interp& in) { return {};}
int cmd_literal(interp& in) { return {};}
int cmd_vector_attribute(interp& in) { return {};}
int cmd_external(interp& in) { return {};}
int cmd_ppclass(interp& in) { return {};}

}  // namespace ops5
