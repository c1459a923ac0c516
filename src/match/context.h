// The match layer's record: working memory, tokens, the match network
// and the change in progress through it, the order users see, the
// conflict set, run timing, the firing history, the watch level and the
// JSON trace.
#pragma once

#include "compiler/context.h"
#include "match/cs.h"
#include "match/history.h"
#include "match/json_trace.h"
#include "match/network.h"
#include "match/order.h"
#include "match/timing.h"
#include "match/tokens.h"
#include "match/watch.h"
#include "match/wm.h"

namespace ops5 {

struct match_ctx : compiler_ctx {
  wm_state wm;
  tokens_state tokens;
  network_state network;
  pump_state pump;
  order_state order;
  cs_state cs;
  timing_state timing;
  history_state history;
  watch_state watch;
  json_trace_state json;

  using compiler_ctx::compiler_ctx;
};

}  // namespace ops5
