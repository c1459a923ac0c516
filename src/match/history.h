// Firing history: back and dump.
//
// The ring itself is kept by the run cycle (match/cycle.h); this module
// undoes recorded firings and lists them.
#pragma once

#include <cstdio>

#include "core/types.h"

namespace ops5 {

struct wme;

bool go_back(interp& in, int n);
bool dump_history(interp& in, FILE* stream);
// Takes an element off every recorded made list, so that an element
// released outside a firing (a top-level remove) is never released again
// by back.
void history_forget_made(interp& in, const wme* w);

int cmd_back(interp& in);
int cmd_dump(interp& in);

}  // namespace ops5
