// save, editor, edit and matches.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/types.h"

namespace ops5 {

struct production;
struct list_cell;
struct wme;

struct edit_state {
  std::string editor_name;  // empty until set
  // Stand-ins for released elements that recorded firings still name (see
  // history_forget_made); reused once no recorded token refers to them.
  std::vector<wme*> ghosts;
};

void save_program(interp& in, FILE* stream);
bool edit_production(interp& in, production* p);
bool list_matches(interp& in, list_cell* productions);

// The editor named by VISUAL, else EDITOR, as the editor name; an empty
// value names none.
void editor_from_environment(interp& in);

int cmd_save(interp& in);
int cmd_editor(interp& in);
int cmd_edit(interp& in);
int cmd_matches(interp& in);

}  // namespace ops5
