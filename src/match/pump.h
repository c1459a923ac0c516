// Network interpretation: one working-memory change through the network.
#pragma once

#include "core/types.h"

namespace ops5 {

struct match_ctx;

struct wme;
struct production;
struct token;

// Carries one working-memory change through the match network: the
// element w enters it (direction code::add) or leaves it (code::del), and
// the conflict set follows.
void propagate_change(match_ctx& in, token_code direction, wme* w);
// Whether p's terminal memory holds a token equal to t: the network holds
// that match now (neither blocked by a negated element nor gone).
bool terminal_holds(match_ctx& in, const production* p, const token* t);

}  // namespace ops5
