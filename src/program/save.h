// save: the program as source.
#pragma once

#include <cstdio>

namespace ops5 {

struct image_ctx;

// The program as source that load reads back to the same program.
void save_program(image_ctx& in, FILE* stream);

}  // namespace ops5
