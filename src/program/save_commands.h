// The save command.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct image_ctx;

bool cmd_save(image_ctx& in);

// The table the shell gathers: save.
command_table<image_ctx> save_commands();

}  // namespace ops5
