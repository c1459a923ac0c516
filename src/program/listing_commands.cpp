// The pm command.
#include "program/listing_commands.h"

#include "compiler/productions.h"
#include "core/lists.h"
#include "program/context.h"
#include "program/listing.h"

namespace ops5 {

// Parses the production names into a chain, lists that chain and frees it before returning.
bool cmd_pm(program_ctx& in) {
  list_cell* chain = nullptr;
  if (!parse_production_list(in, &chain)) return false;
  // With listing off the command prints nothing, yet still frees the chain and succeeds.
  if (in.listing.on) list_productions(in, in.out.write_stream, chain);
  free_list(in, chain);
  return true;
}

command_table<program_ctx> listing_commands() {
  static constexpr command_def<program_ctx> table[] = {
      {"pm", cmd_pm, "(pm [REGRA...])"},
  };
  return table;
}

}  // namespace ops5
