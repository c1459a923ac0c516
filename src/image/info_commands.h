// The info command.
#pragma once

namespace ops5 {

struct image_ctx;

bool cmd_info(image_ctx& in);

}  // namespace ops5
