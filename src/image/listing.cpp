// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "image/listing.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

void list_production(interp& in, FILE* stream, const production* p) {}
void list_productions(interp& in, FILE* stream, list_cell* chain) {}
int cmd_pm(interp& in) { return {};}

}  // namespace ops5
