// Production table, the p form and lists of production names.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/action_code.h"
#include "compiler/condition_code.h"
#include "core/types.h"

namespace ops5 {

struct compiler_ctx;
struct tree_cell;
struct list_cell;
struct net_node;
struct lhs_shape;
struct prod_match;

struct production {
  symbol_id name;
  uint8_t test_count;
  // The left-hand side, kept for every production (the image, save, edit
  // and why need it; under /P only pm lists none).  Null only for a
  // production made without one, which save and edit then refuse to write.
  const condition_code* conditions;
  const action_code* actions;
  net_node* entry;
  lhs_shape* shape;   // what its network tests (owned by the network)
  prod_match* match;  // its chain in the match network, while installed
  list_cell* vars;
  list_cell* evars;
};

struct productions_state {
  tree_cell* table = nullptr;
  list_cell* list = nullptr;  // order of compilation
  int32_t count = 0;
  // Why the production being compiled was refused where no numbered error
  // says so (set by the parsers, empty otherwise); the p handler warns.
  std::string refusal;
  // Bytes of the main area the stored condition and action code take
  // ("regras" in info, with the cells of the tables).
  int64_t condition_code_bytes = 0;
  int64_t action_code_bytes = 0;
};

// The parts of a p form, read and checked, before the production exists.
struct parsed_production {
  symbol_id name = 0;
  condition_code_draft lhs;
  action_code_draft rhs;
  list_cell* vars = nullptr;
  list_cell* evars = nullptr;
};

production* create_production(compiler_ctx& in, symbol_id name, list_cell* vars,
                              list_cell* evars);
production* find_production(const compiler_ctx& in, symbol_id name);
// Takes a production out of the table, the list and the count, and frees
// its variable lists (its record stays allocated).
void remove_from_table(compiler_ctx& in, production* p);
// The prod_node reached from a production's entry node.
net_node* production_terminal(const production* p);

// Reads a p form after its keyword through its closing ')'.  False after
// a numbered error, or after a refusal the parsers explained (a warning
// names the production and the reason); nothing of the form is kept then.
bool parse_production(compiler_ctx& in, parsed_production& out);
// Reads production names up to ')' into a chain of production pointers
// (undefined_production for a name no production has); true when ')'
// closes the list.
bool parse_production_list(compiler_ctx& in, list_cell** chain);

}  // namespace ops5
