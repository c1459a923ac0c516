// The image layer's record: the editor and the listings.
#pragma once

#include "actions/context.h"
#include "image/edit.h"
#include "image/listing.h"

namespace ops5 {

struct image_ctx : actions_ctx {
  edit_state edit;
  listing_state listing;

  using actions_ctx::actions_ctx;
};

}  // namespace ops5
