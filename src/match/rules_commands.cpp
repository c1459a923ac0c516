// The p and excise commands: a production read and installed, productions
// named and excised.
#include "match/rules_commands.h"

#include "compiler/productions.h"
#include "core/lists.h"
#include "match/context.h"
#include "match/rules.h"

namespace ops5 {

bool cmd_p(match_ctx& in) {
  parsed_production pp;
  if (!parse_production(in, pp)) return false;
  install_production(in, pp);
  return true;
}

bool cmd_excise(match_ctx& in) {
  list_cell* chain = nullptr;
  if (!parse_production_list(in, &chain)) return false;
  excise(in, chain);  // no names: every production
  free_list(in, chain);
  return true;
}

}  // namespace ops5
