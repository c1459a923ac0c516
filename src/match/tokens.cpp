// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "match/tokens.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

token* token_of(interp& in, uint8_t direction, wme* w) { return {};}
token* token_extend(interp& in, uint8_t direction, const token* t, wme* w) { return {};}
token* token_copy(interp& in, uint8_t direction, const token* t) { return {};}
bool token_equal(const token* t, const token* u) { return {};}
void token_free(interp& in, token* t) {}
token* remove_equal(interp& in, token* list, const token* t) { return {};}
token* not_memory_remove(interp& in, token* list, token* t, token** output) { return {};}
void print_token(interp& in, FILE* stream, const token* t) {}
void print_token_list(interp& in, FILE* stream, const token* list) {}
mem_cell* new_mem_cell(interp& in, wme* w, mem_cell* link) { return {};}
mem_cell* right_memory_add(interp& in, mem_cell* list, wme* w) { return {};}
mem_cell* right_memory_delete(interp& in, mem_cell* list, const wme* w) { return {};}
void free_mem_cells(interp& in, mem_cell* list) {}
void print_right_memory(interp& in, FILE* stream, const mem_cell* list) {}

}  // namespace ops5
