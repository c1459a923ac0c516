// The run layer's record: the recognize-act cycle's own state.
#pragma once

#include "actions/context.h"
#include "run/cycle.h"

namespace ops5 {

struct run_ctx : actions_ctx {
  cycle_state cycle;

  using actions_ctx::actions_ctx;
};

}  // namespace ops5
