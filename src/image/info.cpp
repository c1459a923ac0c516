// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "image/info.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

int cmd_info(interp& in) { return {};}

}  // namespace ops5
