// The image layer's record: the editor and the listings.
#pragma once

#include "actions/context.h"
#include "image/edit.h"

namespace ops5 {

struct image_ctx : actions_ctx {
  edit_state edit;

  using actions_ctx::actions_ctx;
};

}  // namespace ops5
