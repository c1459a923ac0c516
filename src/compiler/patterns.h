// Patterns: the pieces every parser shares and the working-memory
// patterns of the top-level make and ppwm.
#pragma once

#include "core/types.h"

namespace ops5 {

struct compiler_ctx;
struct tree_cell;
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
// The code::constant cell of the current atom, integer or float token;
// the cell holds one reference to its value.
tree_cell* constant_from_token(compiler_ctx& in);
// The same for a symbolic atom given by its text (a `//` literal word).
tree_cell* constant_atom(compiler_ctx& in, const char* text);

// A field of a working-memory pattern that a host gives without text: the
// designator (a position, or next_field) over a constant cell holding one
// reference to v.
tree_cell* pattern_field(compiler_ctx& in, int designator, value_cell* v);

// A constant token (atom, integer or float) as its value (no reference
// taken), the token consumed; not_atom_or_number (and null) for any other
// token.
value_cell* parse_constant_value(compiler_ctx& in);
// The same as its constant cell, which holds one reference to the value.
tree_cell* parse_constant(compiler_ctx& in);
// A working-memory pattern: an optional class name, then fields (a value,
// or '^' position and value) up to ')' (not consumed).  Null on failure
// or when empty.
tree_cell* parse_wm_pattern(compiler_ctx& in);
// One field of a pattern.
tree_cell* parse_field(compiler_ctx& in);
void free_pattern(compiler_ctx& in, tree_cell* pattern);

}  // namespace ops5
