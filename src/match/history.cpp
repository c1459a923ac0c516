// Firing history: recording, undoing (back) and the dump table.
#include "match/history.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <vector>

#include "compiler/productions.h"
#include "core/area.h"
#include "core/symbols.h"
#include "match/context.h"
#include "match/cs.h"
#include "match/json_trace.h"
#include "match/pump.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5 {

namespace {

int slot_before(int s) {
  return (s + history_size - 1) % history_size;
}

// The recorded production is still the one of its name (neither excised
// nor replaced since it fired).
bool still_current(const match_ctx& in, const production* p) {
  return find_production(in, p->name) == p;
}

// Every element of a recorded token is still in working memory as the
// element it was: a top-level remove may have released one since the
// firing, and its record may even serve a newer element by now.
bool token_alive(const match_ctx& in, const token* t) {
  uint32_t sum = 0;
  for (int e = 1; e <= t->count; ++e) {
    // A record back on the free list keeps the tag it had, which no
    // element holds any more; a reused record is caught by the sum.
    const wme* w = t->elems[e];
    if (find_live(in, w->tag) != w) return false;
    sum += static_cast<uint32_t>(w->tag);
  }
  return (sum & 0xffff) == (t->tag_sum & 0xffff);  // however wide it is kept
}

// Up to three time tags of a column from `next`; the tab that follows.
void write_part(FILE* st, const std::vector<time_tag>& col, size_t& next,
                bool tab) {
  int written = 0;
  for (; next < col.size() && written < 3; ++next, ++written)
    fprintf(st, " %3d", col[next]);
  if (tab) fputs(written >= 2 ? "\t" : "\t\t", st);
}

std::vector<time_tag> oldest_first(const mem_cell* list) {
  std::vector<time_tag> tags;
  for (; list; list = list->link) tags.push_back(list->elem->tag);
  return {tags.rbegin(), tags.rend()};
}

// A stand-in for a released element, with its time tag: the first of the
// pool that no recorded token names, or a new one.
wme* take_stand_in(match_ctx& in, time_tag tag) {
  history_state& h = in.history;
  std::vector<const wme*> named;
  for (const history_slot& s : h.ring) {
    const token* t = s.inst ? s.inst->tok : nullptr;
    for (int e = 1; t && e <= t->count; ++e) named.push_back(t->elems[e]);
  }
  std::sort(named.begin(), named.end(), std::less<>{});
  wme* g = nullptr;
  for (wme* x : h.stand_ins)
    if (!std::binary_search(named.begin(), named.end(), x, std::less<>{})) {
      g = x;
      break;
    }
  if (!g) {
    g = area_new<wme>(in);
    h.stand_ins.push_back(g);
  }
  *g = wme{};
  g->tag = tag;
  return g;
}

// Releases the removed elements of a list and gives its cells back.
void release_removed(match_ctx& in, mem_cell* list) {
  for (mem_cell* c = list; c; c = c->link) release_wme(in, c->elem);
  free_mem_cells(in, list);
}

}  // namespace

void history_begin_firing(match_ctx& in) {
  history_state& h = in.history;
  if (!h.on) return;
  history_slot& s = h.ring[h.ring_index];
  assert(!h.removed);  // emptied by the end of every firing
  release_removed(in, s.removed);
  free_mem_cells(in, s.made);
  if (s.inst) free_instantiation(in, s.inst);
  s = history_slot{};
}

void history_note_made(match_ctx& in, wme* w) {
  history_state& h = in.history;
  if (!h.on) return;
  history_slot& s = h.ring[h.ring_index];
  assert(w->live);
  s.made = new_mem_cell(in, w, s.made);
}

void history_note_removed(match_ctx& in, wme* w) {
  assert(w->live);  // an element leaves working memory once
  in.history.removed = new_mem_cell(in, w, in.history.removed);
  w->live = 0;
}

void history_end_firing(match_ctx& in, instantiation* inst) {
  history_state& h = in.history;
  // The firing's instantiation left the conflict set when it was chosen.
  assert(!inst || (!inst->prev && !inst->next && in.cs.first != inst));
  if (h.on) {
    history_slot& s = h.ring[h.ring_index];
    s.removed = h.removed;
    s.inst = inst;
    h.ring_index = (h.ring_index + 1) % history_size;
  } else {
    release_removed(in, h.removed);
    free_instantiation(in, inst);
  }
  h.removed = nullptr;
}

void withdraw_recorded(match_ctx& in) {
  const history_state& h = in.history;
  for (int k = 1, s = slot_before(h.ring_index); k <= history_size;
       ++k, s = slot_before(s)) {
    if (!h.ring[s].inst) break;
    cs_remove_record(in, h.ring[s].inst);
  }
}

void go_back(match_ctx& in, int n) {
  history_state& hs = in.history;
  assert(hs.ring_index >= 0 && hs.ring_index < history_size);
  if (n > history_size) n = history_size;
  if (n > hs.firing_count) n = hs.firing_count;
  for (int i = 0; i < n; ++i) {
    int s = slot_before(hs.ring_index);
    history_slot& h = hs.ring[s];
    if (!h.inst) break;
    --hs.firing_count;
    hs.ring_index = s;
    for (mem_cell* c = h.removed; c; c = c->link) {
      assert(!c->elem->live);  // removed by that firing, not made again
      propagate_change(in, code::add, c->elem);
      c->elem->live = 1;
      if (in.json.file) json_trace_make(in, c->elem);
    }
    free_mem_cells(in, h.removed);
    h.removed = nullptr;
    for (mem_cell* c = h.made; c; c = c->link) {
      if (c->elem->live) {
        propagate_change(in, code::del, c->elem);
        if (in.json.file) json_trace_remove(in, c->elem);
      }
      release_wme(in, c->elem);
    }
    free_mem_cells(in, h.made);
    h.made = nullptr;
    instantiation* inst = h.inst;
    h.inst = nullptr;
    // Only a match the network holds now goes back: a negated element made
    // since, or an element gone, leaves nothing to fire.
    if (!still_current(in, inst->prod) || !token_alive(in, inst->tok) ||
        !terminal_holds(in, inst->prod, inst->tok) || !cs_reinsert(in, inst))
      free_instantiation(in, inst);
    withdraw_recorded(in);
  }
}

void dump_history(match_ctx& in, FILE* st,
                  void (*page)(match_ctx& in, FILE* stream)) {
  const history_state& hs = in.history;
  fputs("\n\tREGRAS\t\t    DADOS\t   INCLUIDOS\t   RETIRADOS\n", st);
  int lines = 0;
  bool paused = false;
  for (int k = 1; k <= history_size; ++k) {
    const history_slot& h = hs.ring[(hs.ring_index + k - 1) % history_size];
    if (!h.inst) continue;
    if (lines == 20 && !paused) {
      paused = true;
      page(in, st);
    }
    fprintf(st, "\n%4lld: %-19.19s",
            static_cast<long long>(hs.firing_count - history_size + k),
            symbol_name(in, h.inst->prod->name));
    std::vector<time_tag> data;
    const token* t = h.inst->tok;
    for (int e = t->count; e >= 1; --e) data.push_back(t->elems[e]->tag);
    std::vector<time_tag> made = oldest_first(h.made);
    std::vector<time_tag> removed = oldest_first(h.removed);
    size_t a = 0, b = 0, c = 0;
    for (;;) {
      write_part(st, data, a, true);
      write_part(st, made, b, true);
      write_part(st, removed, c, false);
      ++lines;
      if (a >= data.size() && b >= made.size() && c >= removed.size()) break;
      fputs("\n\t\t\t", st);
    }
  }
  fputs("\n\n", st);
}

void history_forget_made(match_ctx& in, const wme* w) {
  wme* stand_in = nullptr;
  for (history_slot& h : in.history.ring) {
    // A recorded token keeps naming the element after it is gone: point it
    // at a stand-in with the old time tag, since the record itself is about
    // to serve a newer element (dump would show that one's tag).
    if (token* t = h.inst ? h.inst->tok : nullptr) {
      for (int e = 1; e <= t->count; ++e) {
        if (t->elems[e] != w) continue;
        if (!stand_in) stand_in = take_stand_in(in, w->tag);
        t->elems[e] = stand_in;
      }
    }
    mem_cell** link = &h.made;
    while (*link) {
      mem_cell* c = *link;
      if (c->elem == w) {
        *link = c->link;
        c->link = nullptr;
        free_mem_cells(in, c);
      } else {
        link = &c->link;
      }
    }
  }
}

}  // namespace ops5
