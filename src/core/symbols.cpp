// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "core/symbols.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

void symbols_init(interp& in, int32_t symtab_size) {}
int32_t symbol_slot_count(int32_t symtab_size) { return {};}
uint32_t symbol_hash(const char* text, int length, int32_t slot_count) { return {};}
symbol_id intern_symbol(interp& in, const char* text, int length) { return {};}
symbol_id intern_symbol(interp& in, const char* text);  // zero-terminated symbol_id find_symbol(const interp& in, const char* text, int length) { return {};}
const char* symbol_name(const interp& in, symbol_id id) { return {};}
int symbol_length(const interp& in, symbol_id id) { return {};}
int compare_symbols(const interp& in, symbol_id a, symbol_id b) { return {};}
int print_symbol(interp& in, FILE* stream, symbol_id id) { return {};}
int symbols_all_ascii(const interp& in) { return {};}

}  // namespace ops5
