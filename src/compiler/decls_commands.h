// The declaration commands.
#pragma once

#include "reader/commands.h"

namespace ops5 {

// Each command parses its form from the reader and returns false when refused.
struct compiler_ctx;

bool cmd_literalize(compiler_ctx& in);
bool cmd_literal(compiler_ctx& in);
bool cmd_vector_attribute(compiler_ctx& in);
bool cmd_external(compiler_ctx& in);
bool cmd_ppclass(compiler_ctx& in);

// The table the shell gathers: The declaration commands.
command_table<compiler_ctx> decls_commands();

}  // namespace ops5
