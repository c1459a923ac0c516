// The editor, edit, rematch and matches commands.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct image_ctx;

bool cmd_editor(image_ctx& in);
bool cmd_edit(image_ctx& in);
// (rematch): all of working memory matched again, as after edit.
bool cmd_rematch(image_ctx& in);
bool cmd_matches(image_ctx& in);

// The table the shell gathers: save, editor, edit, rematch and matches.
command_table<image_ctx> edit_commands();

}  // namespace ops5
