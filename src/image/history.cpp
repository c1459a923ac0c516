// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "image/history.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

bool go_back(interp& in, int n) { return {};}
bool dump_history(interp& in, FILE* stream) { return {};}
int cmd_back(interp& in) { return {};}
int cmd_dump(interp& in) { return {};}

}  // namespace ops5
