// The actions layer's record: streams, the term results of a firing, the
// functions' own state and what the actions ask of the run.
#pragma once

#include "actions/act.h"
#include "actions/functions.h"
#include "actions/results.h"
#include "actions/streams.h"
#include "match/context.h"

namespace ops5 {

struct actions_ctx : match_ctx {
  streams_state streams;
  results_state results;
  functions_state functions;
  act_state act;

  actions_ctx(FILE* in, FILE* out, FILE* err) : match_ctx(in, out, err) {
    streams.accept = &inputs.console;
  }
};

}  // namespace ops5
