// The why command.
#include "program/why_commands.h"

#include "compiler/productions.h"
#include "core/lists.h"
#include "program/context.h"
#include "program/why.h"

namespace ops5 {

bool cmd_why(program_ctx& in) {
  list_cell* chain = nullptr;
  // A failed parse ends the command before any report is written.
  if (!parse_production_list(in, &chain)) return false;
  explain_productions(in, in.out.write_stream, chain);
  // Freed only after the report, which walks this chain.
  free_list(in, chain);
  return true;
}

command_table<program_ctx> why_commands() {
  // Static because the returned span only points at the entries, which must outlive this call.
  static constexpr command_def<program_ctx> table[] = {
      {"why", cmd_why, "(why REGRA...)"},
  };
  return table;
}

}  // namespace ops5
