// Statistics: the info report.
#pragma once

#include <cstdio>

namespace ops5 {

struct program_ctx;

// Program size, memory use by kind of data, and the timing of the last run
// when timing is on.
void write_info(program_ctx& in, FILE* stream);

}  // namespace ops5
