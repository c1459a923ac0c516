// The save command: the program as source, into a file replaced whole.
#include "program/save_commands.h"

#include <string>

#include "program/context.h"
#include "program/replace.h"
#include "program/save.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

bool cmd_save(program_ctx& in) {
  next_token(in);
  std::string name;
  if (!last_text_operand(in, err::missing_file_name, name)) return false;
  return write_replacing(in, name, [&](FILE* f) { save_program(in, f); });
}

command_table<program_ctx> save_commands() {
  static constexpr command_def<program_ctx> table[] = {
      {"save", cmd_save, "(save ARQUIVO)"},
  };
  return table;
}

}  // namespace ops5
