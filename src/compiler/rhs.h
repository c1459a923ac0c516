// Action parser: the right-hand side of a production to action code.
#pragma once

namespace ops5 {

struct compiler_ctx;
struct action_code_draft;
struct list_cell;

// Starts just after `-->`; stops at the first token that is not `(`.
// False after an error, or when there is no action at all (the reason is
// then in in.prods.refusal); the draft is left empty then.
bool parse_rhs(compiler_ctx& in, list_cell** vars, list_cell** evars,
               action_code_draft& code);

}  // namespace ops5
