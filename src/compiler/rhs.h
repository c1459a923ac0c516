// Action parser: right-hand side to action code (a tree of cells).
//
// Action code: a chain (by right) of action cells, kind = the action's
// keyword code, left = its operands; positions 0..max_field explicit,
// next_field the next field, var_field a field named by a variable.  openfile
// and default hang their later operands at the end of the first term's left
// chain.
#pragma once

#include "core/types.h"

namespace ops5 {

struct compiler_ctx;

struct tree_cell;
struct list_cell;

// Starts just after `-->`; stops at the first token that is not `(`.
// Null after an error, or when there is no action at all (the reason is
// then in in.prods.refusal).
tree_cell* parse_rhs(compiler_ctx& in, list_cell** vars, list_cell** evars);

// The item hung after a term's own operands in an openfile or default
// action (the next term, or the direction / stream-kind cell).
// `following` is the number of items hung after the term: 2 for the name
// term of openfile, 1 for its file term and for the term of default, 0 in
// an ordinary chain.  It settles whether a simple value after an accept,
// acceptline or external-function term is that term's operand.
const tree_cell* term_follower(const tree_cell* term, int following = 2);
// The first operand of a function whose operands may be left out (accept,
// acceptline, the external-function cell): its left when that is a
// constant or a variable, unless that cell is only an item hung after the
// function (the file term an openfile hangs before its direction, with
// `following` 2).  Null for none.
const tree_cell* optional_operand(const tree_cell* fn, int following);

}  // namespace ops5
