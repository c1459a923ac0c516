// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "actions/streams.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

bool stream_open(interp& in, token_code direction, symbol_id file, symbol_id internal) { return {};}
bool stream_close(interp& in, list_cell* names) { return {};}
bool set_default(interp& in, symbol_id name, token_code which) { return {};}
void list_open(interp& in) {}
stream_entry* stream_find(interp& in, symbol_id internal) { return {};}
void close_all_streams(interp& in) {}
int cmd_openfile(interp& in) { return {};}
int cmd_closefile(interp& in) { return {};}
int cmd_default(interp& in) { return {};}

}  // namespace ops5
