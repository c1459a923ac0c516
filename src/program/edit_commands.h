// The editor, edit, rematch and matches commands.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct program_ctx;

bool cmd_editor(program_ctx& in);
bool cmd_edit(program_ctx& in);
// (rematch): all of working memory matched again, as after edit.
bool cmd_rematch(program_ctx& in);
bool cmd_matches(program_ctx& in);

// The table the shell gathers: save, editor, edit, rematch and matches.
command_table<program_ctx> edit_commands();

}  // namespace ops5
