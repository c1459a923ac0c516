// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "match/pump.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

void pumpwme(interp& in, token_code direction, wme* w) {}

}  // namespace ops5
