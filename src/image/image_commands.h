// The write and read commands.
#pragma once

namespace ops5 {

struct image_ctx;

bool cmd_write(image_ctx& in);
bool cmd_read(image_ctx& in);

}  // namespace ops5
