// The pm command.
#pragma once

namespace ops5 {

struct image_ctx;

bool cmd_pm(image_ctx& in);

}  // namespace ops5
