// save, editor, edit and matches.
#pragma once

#include <cstdio>
#include <string>

#include "core/types.h"

namespace ops5 {

struct production;
struct list_cell;

struct edit_state {
  std::string editor_name;  // empty until set
};

void save_program(interp& in, FILE* stream);
bool edit_production(interp& in, production* p);
bool list_matches(interp& in, list_cell* productions);

int cmd_save(interp& in);
int cmd_editor(interp& in);
int cmd_edit(interp& in);
int cmd_matches(interp& in);

}  // namespace ops5
