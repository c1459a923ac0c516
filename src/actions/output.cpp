// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "actions/output.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

void run_error(interp& in, const char* message) {}

}  // namespace ops5
