// Binary program image: write and read the compiled program.
#pragma once

#include <cstdio>

#include "core/types.h"

namespace ops5 {

bool write_image(interp& in, FILE* f);
bool read_image(interp& in, FILE* f);

int cmd_write(interp& in);
int cmd_read(interp& in);

}  // namespace ops5
