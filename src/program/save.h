// save: the program as source.
#pragma once

#include <cstdio>

namespace ops5 {

struct program_ctx;

// The program as source that load reads back to the same program.
void save_program(program_ctx& in, FILE* stream);

}  // namespace ops5
