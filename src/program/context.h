// The program layer's record: the editor and the listings.
#pragma once

#include "program/edit.h"
#include "program/listing.h"
#include "run/context.h"

namespace ops5 {

struct program_ctx : run_ctx {
  edit_state edit;
  listing_state listing;

  using run_ctx::run_ctx;
};

}  // namespace ops5
