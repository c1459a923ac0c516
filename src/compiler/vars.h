// Variable records of a production.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace ops5 {

struct compiler_ctx;

struct list_cell;

// kind 1: bound to a field of positive element `ce` at `field`;
// kind 2: bound to a whole element (or field 0) of element `ce`;
// kind 3: bound by bind (binding = term_result*), or so far only negated;
// kind 4: bound by cbind (binding = wme*).
// `matched_kind` is the kind the parsers gave it; a firing restores it
// before the actions run, so a left-hand-side variable rebound by bind or
// cbind means the matched value again in the next firing.
struct var_def {
  symbol_id name;
  uint8_t kind;
  uint8_t ce;
  uint8_t field;
  uint8_t matched_kind;
  void* binding;
};

struct vars_state {
  int32_t var_defs_created = 0;  // "Variaveis" in info
};

var_def* new_var_def(compiler_ctx& in, symbol_id name, uint8_t kind, uint8_t ce,
                     uint8_t field);
// The record of a name in a list of var_def pointers; null when absent.
var_def* find_by_key(symbol_id key, list_cell* list);

}  // namespace ops5
