// The info command.
#include "program/info_commands.h"

#include "program/context.h"
#include "program/info.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

// Checks that nothing follows the info word but its closing parenthesis, then writes the report to
// the current write stream; a one-row table offers the command.
bool cmd_info(program_ctx& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  write_info(in, in.out.write_stream);
  return true;
}

command_table<program_ctx> info_commands() {
  static constexpr command_def<program_ctx> table[] = {
      {"info", cmd_info, "(info)"},
  };
  return table;
}

}  // namespace ops5
