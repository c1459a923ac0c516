// The write and read commands.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct image_ctx;

bool cmd_write(image_ctx& in);
bool cmd_read(image_ctx& in);

// The table the shell gathers: write and read.
command_table<image_ctx> image_commands();

}  // namespace ops5
