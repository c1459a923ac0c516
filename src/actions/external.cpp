// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "actions/external.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

// These functions ignore their arguments: a hook or callback handed in is neither kept nor run,
// and the lookups yield a null entry, false or a value-initialised id. cmd_call therefore answers
// every name with its undefined-function error.
void set_registration_hook(interp& in, std::function<void(interp&)> hook) {}
void run_registration_hook(interp& in) {}
void register_external(interp& in, const char* name, std::function<void(interp&)> fn) {}
ext_entry* external_lookup(const interp& in, symbol_id name) { return {};}
bool external_has_name(const interp& in, symbol_id name) { return {};}
symbol_id external_name(const interp& in, const ext_entry* e) { return {};}
void value_table_push(interp& in, value_cell* v) {}
void result_table_push(interp& in, value_cell* v) {}

}  // namespace ops5
