// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "core/lists.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

list_cell* int_element(interp& in, int32_t v) { return {};}
list_cell* ptr_element(interp& in, void* p) { return {};}
list_cell* append_int(interp& in, list_cell* list, int32_t v) { return {};}
list_cell* append_ptr(interp& in, list_cell* list, void* p) { return {};}
list_cell* prepend_int(interp& in, list_cell* list, int32_t v) { return {};}
list_cell* prepend_ptr(interp& in, list_cell* list, void* p) { return {};}
list_cell* next_int(list_cell* cell, int32_t& v) { return {};}
list_cell* next_ptr(list_cell* cell, void*& p) { return {};}
bool holds_int(list_cell* list, int32_t v) { return {};}
list_cell* remove_int(interp& in, list_cell* list, int32_t v) { return {};}
list_cell* remove_ptr(interp& in, list_cell* list, void* p) { return {};}
void free_cell(interp& in, list_cell* cell) {}
void free_list(interp& in, list_cell* list) {}
int list_length(list_cell* list) { return {};}

}  // namespace ops5
