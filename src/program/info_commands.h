// The info command.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct image_ctx;

bool cmd_info(image_ctx& in);

// The table the shell gathers: info.
command_table<image_ctx> info_commands();

}  // namespace ops5
