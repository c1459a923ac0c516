// why: for each named production, how far working memory matches its
// condition elements, and where and why the matches stop.
#pragma once

#include <cstdio>

namespace ops5 {

struct program_ctx;
struct list_cell;

// The report of each production of a chain (pointer elements), in order.
void explain_productions(program_ctx& in, FILE* stream, list_cell* productions);

}  // namespace ops5
