// The save, editor, edit and matches commands.
#pragma once

namespace ops5 {

struct image_ctx;

bool cmd_save(image_ctx& in);
bool cmd_editor(image_ctx& in);
bool cmd_edit(image_ctx& in);
bool cmd_matches(image_ctx& in);

}  // namespace ops5
