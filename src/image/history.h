// Firing history: back and dump.
#pragma once

#include <cstdio>

#include "core/types.h"

namespace ops5 {

bool go_back(interp& in, int n);
bool dump_history(interp& in, FILE* stream);

int cmd_back(interp& in);
int cmd_dump(interp& in);

}  // namespace ops5
