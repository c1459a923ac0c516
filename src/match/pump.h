// Network interpretation: one working-memory change through the network.
#pragma once

#include "core/types.h"

namespace ops5 {

struct wme;

void pumpwme(interp& in, token_code direction, wme* w);

}  // namespace ops5
