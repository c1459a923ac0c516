// The pm command.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct image_ctx;

bool cmd_pm(image_ctx& in);

// The table the shell gathers: pm.
command_table<image_ctx> listing_commands();

}  // namespace ops5
