// Firing history: the last firings as they were made, undone by back and
// listed by dump.  The one owner of the ring: the cycle and the actions
// record through it, back and dump read it.
//
// A slot holds one firing: its instantiation, the elements it made and the
// elements it removed (both newest first).  The elements a firing removed
// stay allocated, not live, until their slot is reused (or, without
// history, until the firing ends).  Undoing goes strictly from the newest
// firing back, so an element removed by a later firing has been restored
// before the earlier firing that made it is undone.  A recorded token that
// names an element released since (a top-level remove) names a stand-in
// with the element's time tag instead; a stand-in is never in working
// memory, and one that no recorded token names is reused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/types.h"

namespace ops5 {

struct match_ctx;
struct mem_cell;
struct instantiation;
struct wme;

constexpr int history_size = 32;

struct history_slot {
  instantiation* inst = nullptr;
  mem_cell* made = nullptr;     // newest first
  mem_cell* removed = nullptr;  // newest first
};

struct history_state {
  // Every firing of the session, those back undid taken off: the cycle
  // counts them, back takes them back.  64 bits, since a long run passes
  // 2^31 firings in minutes.
  int64_t firing_count = 0;
  bool on = true;  // /B turns it off: nothing is recorded
  history_slot ring[history_size];
  int32_t ring_index = 0;  // the slot of the next firing
  // The elements the firing in progress removed, newest first.
  mem_cell* removed = nullptr;
  std::vector<wme*> stand_ins;
};

// Recording, in the order of a firing: its slot emptied before the
// actions run, the elements made and removed as the actions go, the
// instantiation recorded (or released, without history) at the end.
void history_begin_firing(match_ctx& in);
void history_note_made(match_ctx& in, wme* w);
// Also takes the element out of working memory (not live).
void history_note_removed(match_ctx& in, wme* w);
void history_end_firing(match_ctx& in, instantiation* inst);

// Takes an element off every recorded made list, so that an element
// released outside a firing (a top-level remove) is never released again
// by back; a recorded token naming it names a stand-in from then on.
void history_forget_made(match_ctx& in, const wme* w);
// Keeps the recorded firings from firing again: their instantiations,
// which a change of working memory may have brought back, leave the
// conflict set.
void withdraw_recorded(match_ctx& in);

// Undoes the last n firings (at most those recorded).
void go_back(match_ctx& in, int n);
// The dump table of the recorded firings, oldest first; `page` is called
// once after the first 20 lines (it may wait for a person to read them).
void dump_history(match_ctx& in, FILE* stream,
                  void (*page)(match_ctx& in, FILE* stream));

}  // namespace ops5
