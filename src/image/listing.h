// Production listing: compiled productions back to source text.
#pragma once

#include <cstdio>

#include "core/types.h"

namespace ops5 {

struct production;
struct list_cell;

// One production, its left-hand side included when it was kept.
void list_production(interp& in, FILE* stream, const production* p);
// The productions of a chain (pointer elements), or all when null.
void list_productions(interp& in, FILE* stream, list_cell* chain);

int cmd_pm(interp& in);

}  // namespace ops5
