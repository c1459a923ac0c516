// Condition-element parser: left-hand side to a parse tree.
//
// Tree: chain of condition cells (code::add positive, code::del negated),
// left = chain of field cells (kind = position, value = attr_def or null,
// left = chain of test cells); a test cell is a predicate (code::eq to
// code::same_type) with left = operand (code::constant or code::variable)
// or code::disj_open with left = chain of constants.
#pragma once

#include "core/types.h"

namespace ops5 {

struct compiler_ctx;

struct tree_cell;
struct list_cell;

// Starts on the first condition element; stops at the first token that
// begins none (left current).  Null on failure: a numbered error, or for
// the faults that have no number the reason in in.prods.refusal.
tree_cell* parse_lhs(compiler_ctx& in, list_cell** vars, list_cell** evars);

}  // namespace ops5
