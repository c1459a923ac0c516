// The p and excise commands: a production read and installed (with a
// warning when elements it will not see are already there), productions
// named and excised.
#include "match/rules_commands.h"

#include <cstdio>

#include "compiler/productions.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "match/context.h"
#include "match/rules.h"
#include "match/wm.h"

namespace ops5 {

bool cmd_p(match_ctx& in) {
  parsed_production pp;
  if (!parse_production(in, pp)) return false;
  symbol_id name = pp.name;
  install_production(in, pp);
  // Its network starts empty: only elements made or changed from now on
  // reach it, which nothing else would tell the user.
  if (!live_elements(in).empty())
    fprintf(in.con_err,
            ">>> aviso: regra nao ve os elementos ja existentes: %s\n",
            symbol_name(in, name));
  return true;
}

bool cmd_excise(match_ctx& in) {
  list_cell* chain = nullptr;
  if (!parse_production_list(in, &chain)) return false;
  excise(in, chain);  // no names: every production
  free_list(in, chain);
  return true;
}

command_table<match_ctx> rules_commands() {
  static constexpr command_def<match_ctx> table[] = {
      {"p", cmd_p, "(p NOME CONDICAO... --> ACAO...)"},
      {"excise", cmd_excise, "(excise [REGRA...])"},
  };
  return table;
}

}  // namespace ops5
