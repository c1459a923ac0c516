// Variable records of a production.
#pragma once

#include <cstdint>

#include "core/free_chain.h"
#include "core/types.h"

namespace ops5 {

struct compiler_ctx;

struct list_cell;

// What a variable stands for.  The numbers are those of the binary image.
enum class var_kind : uint8_t {
  field = 1,    // a field of positive element `ce`, at `field`
  element = 2,  // a whole element (or its field 0): element `ce`
  // A term's result, bound by bind (binding = term_result*); also a
  // variable seen so far only in negated elements (ce 0).
  bound = 3,
  made = 4,  // the element cbind names, the newest made (binding = wme*)
};

// `matched_kind` is the kind the parsers gave it; a firing restores it
// before the actions run, so a left-hand-side variable rebound by bind or
// cbind means the matched value again in the next firing.
struct var_def {
  symbol_id name;
  var_kind kind;
  uint8_t ce;
  uint8_t field;
  var_kind matched_kind;
  union {
    void* binding;
    var_def* next_free;  // on the free list
  };
};

struct vars_state {
  // The records the program holds ("Variaveis" in info): those of a form
  // that failed to compile are given back.
  int32_t var_def_count = 0;
  free_chain<var_def, &var_def::next_free> free;
};

var_def* new_var_def(compiler_ctx& in, symbol_id name, var_kind kind,
                     uint8_t ce, uint8_t field);
// Gives back the records of a list of var_def pointers that a failed parse
// made, and the list's cells.
void discard_var_list(compiler_ctx& in, list_cell* list);
// The record of a name in a list of var_def pointers; null when absent.
var_def* find_by_key(symbol_id key, list_cell* list);

}  // namespace ops5
