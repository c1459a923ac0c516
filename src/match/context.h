// The match layer's record: working memory, tokens, the match network
// and the change in progress through it, the order users see, the
// conflict set, the recognize-act cycle, its timing and the firing
// history.
#pragma once

#include "compiler/context.h"
#include "match/cs.h"
#include "match/cycle.h"
#include "match/history.h"
#include "match/network.h"
#include "match/order.h"
#include "match/timing.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5 {

struct match_ctx : compiler_ctx {
  wm_state wm;
  tokens_state tokens;
  network_state network;
  pump_state pump;
  order_state order;
  cs_state cs;
  cycle_state cycle;
  timing_state timing;
  history_state history;

  using compiler_ctx::compiler_ctx;
};

}  // namespace ops5
