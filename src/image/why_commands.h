// The why command.
#pragma once

namespace ops5 {

struct image_ctx;

// (why NAME...): how far each production is matched, and where it stops.
bool cmd_why(image_ctx& in);

}  // namespace ops5
