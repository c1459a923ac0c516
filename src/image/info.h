// Statistics: the info report.
#pragma once

#include "core/types.h"

namespace ops5 {

int cmd_info(interp& in);

}  // namespace ops5
