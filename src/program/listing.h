// Production listing: compiled productions back to source text.
#pragma once

#include <cstdio>

#include "core/types.h"

namespace ops5 {

struct program_ctx;

struct production;

struct listing_state {
  bool on = true;  // /P, and a program read from an image, turn it off
};
struct list_cell;

// A name of a declaration as the reader reads it back: bare when it can
// be, else quoted.
void list_name(program_ctx& in, FILE* stream, symbol_id id);
// One production, its left-hand side included when it was kept.
void list_production(program_ctx& in, FILE* stream, const production* p);
// The productions of a chain (pointer elements), or all when null.
void list_productions(program_ctx& in, FILE* stream, list_cell* chain);

}  // namespace ops5
