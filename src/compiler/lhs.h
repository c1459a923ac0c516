// Condition-element parser: left-hand side to condition code.
#pragma once

#include "core/types.h"

namespace ops5 {

struct compiler_ctx;

struct list_cell;
struct condition_code_draft;

// Starts on the first condition element; stops at the first token that
// begins none (left current), the elements in `out`.  False on failure:
// a numbered error, or for the faults that have no number the reason in
// in.prods.refusal; `out` then holds what was read, for the caller to
// discard.
bool parse_lhs(compiler_ctx& in, list_cell** vars, list_cell** evars,
               condition_code_draft& out);

}  // namespace ops5
