// The watch level: what the trace stream shows of a run.
#pragma once

#include <cstdint>

namespace ops5 {

// 0 nothing; 1 each firing (the cycle); 2 each change of working memory
// too (the network interpreter); 3 each instantiation entering or leaving
// the conflict set too.
struct watch_state {
  int16_t level = 0;
};

}  // namespace ops5
