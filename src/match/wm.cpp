// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "match/wm.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

wme* make_wme(interp& in, list_cell* pairs, int top) { return {};}
wme* copy_wme(interp& in, const wme* old, list_cell* pairs, int top) { return {};}
void release_wme(interp& in, wme* w) {}
wme* live_first(interp& in) { return {};}
wme* live_next(interp& in) { return {};}
wme* last_wme(const interp& in) { return {};}
value_cell* wme_value(const interp& in, const wme* w, int p) { return {};}
value_cell** take_field_array(interp& in, int n) { return {};}
void give_field_array(interp& in, value_cell** a, int n) {}
vector* field_slice(interp& in, const wme* w, int first, int last) { return {};}
void print_wme(interp& in, FILE* stream, const wme* w) {}

}  // namespace ops5
