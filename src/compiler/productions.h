// Production table and the p form.
#pragma once

#include <cstdint>
#include <string>

#include "core/types.h"

namespace ops5 {

struct tree_cell;
struct list_cell;
struct net_node;

struct production {
  symbol_id name;
  uint8_t test_count;
  // Compact lhs, kept for every production (the image, save and edit need
  // it; under /P only pm lists none).  Null only for a production made
  // without one, which save and edit then refuse to write.
  tree_cell* lhs;
  tree_cell* actions;  // compact action code
  net_node* entry;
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
};

production* create_production(interp& in, symbol_id name, list_cell* vars,
                              list_cell* evars);
production* find_production(const interp& in, symbol_id name);
// Excises the productions of a chain (pointer elements), or all of them.
void excise(interp& in, list_cell* chain);
void remove_from_table(interp& in, production* p);
// The prod_node reached from a production's entry node.
net_node* production_terminal(const production* p);

// Reads production names up to ')' into a chain of production pointers
// (error 15 for a name no production has); 1 when ')' closes the list.
int parse_production_list(interp& in, list_cell** chain);

int cmd_p(interp& in);
int cmd_excise(interp& in);

}  // namespace ops5
