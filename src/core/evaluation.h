// The evaluation under way: the firings of a run, or the external function
// of a top-level call.  The run (and the call) set `running` for as long
// as they evaluate; the layers below read it: the cells made meanwhile are
// temporaries, swept after each firing (values); a failed write is a
// run-time error of the firing rather than a message (output); the
// console reads a run's input (reader).  run_error sets `action_error`,
// which stops the evaluation.
#pragma once

namespace ops5 {

struct evaluation_state {
  bool running = false;
  bool action_error = false;  // a run-time error stopped the evaluation
};

}  // namespace ops5
