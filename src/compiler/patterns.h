// Patterns: the pieces every parser shares and the working-memory
// patterns of the top-level make and ppwm.
#pragma once

#include <span>
#include <vector>

#include "core/types.h"

namespace ops5 {

struct compiler_ctx;
struct attr_def;
struct value_cell;

// The position written after '^' (the current token, not consumed): a
// declared attribute's index (stored in *attr) or a number truncated toward
// zero, in 0..next_field.  Reports no_such_attribute, not_atom_or_number
// or out_of_range and gives -1 otherwise.  var_field is refused: it names
// no field an element can hold, and it is the kind of a position named by
// a variable.
int read_caret_position(compiler_ctx& in, attr_def** attr);
// The value of the current atom, integer or float token (no reference
// taken).
value_cell* token_constant(compiler_ctx& in);
// A constant token (atom, integer or float) as its value (no reference
// taken), the token consumed; not_atom_or_number (and null) for any other
// token.
value_cell* parse_constant_value(compiler_ctx& in);

// One field of a working-memory pattern: where its value goes (a
// position, or next_field: the field after the one written before it).
struct pattern_field {
  uint8_t designator;
  value_cell* value;
};

// The pattern of a top-level make or ppwm, or of a host's make: its fields
// in the order written, each value holding one counted reference, given
// back when the pattern goes.
class wm_pattern {
 public:
  explicit wm_pattern(compiler_ctx& in) : in_(in) {}
  ~wm_pattern();
  wm_pattern(const wm_pattern&) = delete;
  wm_pattern& operator=(const wm_pattern&) = delete;

  void add(int designator, value_cell* v);  // takes a reference to v
  std::span<const pattern_field> fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  compiler_ctx& in_;
  std::vector<pattern_field> fields_;
};

// A working-memory pattern: an optional class name, then fields (a value,
// or '^' position and value) up to ')' (not consumed), added to `out`.
// False on failure (reported).
bool parse_wm_pattern(compiler_ctx& in, wm_pattern& out);

}  // namespace ops5
