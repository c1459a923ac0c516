// The top-level make, remove, wm and ppwm, and what the library's calls
// that make and remove elements share with them.
#pragma once

#include "reader/commands.h"

namespace ops5 {

struct match_ctx;
class wm_pattern;
struct wme;

bool cmd_make(match_ctx& in);
bool cmd_remove(match_ctx& in);
bool cmd_wm(match_ctx& in);
bool cmd_ppwm(match_ctx& in);

// Whether make may run now: not while declarations are open
// (make_before_production reported).
bool make_allowed(match_ctx& in);
// The element of a working-memory pattern, made and put through the
// network; null after out_of_range (reported).  The pattern stays the
// caller's.
wme* make_from_pattern(match_ctx& in, const wm_pattern& pattern);
// Takes a live element out of the network and working memory for good.
void remove_element(match_ctx& in, wme* w);

// The table the shell gathers: make, remove, wm and ppwm.
command_table<match_ctx> wm_commands();

}  // namespace ops5
