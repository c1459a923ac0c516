// Firing history: undoing recorded firings (back) and the dump table.
//
// A slot holds one firing: its instantiation, the elements it made and
// the elements it removed (both newest first).  Undoing goes strictly from
// the newest firing back, so an element removed by a later firing has been
// restored before the earlier firing that made it is undone.
#include "match/history.h"

#include <vector>

#include "interp.h"
#include "match/pump.h"
#include "platform/platform.h"

namespace ops5 {

namespace {

int slot_before(int s) {
  return (s + history_size - 1) % history_size;
}

// The recorded production is still the one of its name (neither excised
// nor replaced since it fired).
bool still_current(const interp& in, const production* p) {
  return find_production(in, p->name) == p;
}

// Every element of a recorded token is still in working memory as the
// element it was: a top-level remove may have released one since the
// firing, and its record may even serve a newer element by now.
bool token_alive(const interp& in, const token* t) {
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

// A stand-in element for a released one: never in working memory, only its
// time tag is read.  One no recorded token names any more is reused, so
// there are never more than the ring's tokens can hold.
wme* take_ghost(interp& in, time_tag tag) {
  std::vector<wme*>& pool = in.edit.ghosts;
  for (wme* g : pool) g->next = nullptr;  // mark: not referenced
  for (const history_slot& h : in.cycle.ring) {
    const token* t = h.inst ? h.inst->tok : nullptr;
    for (int e = 1; t && e <= t->count; ++e)
      if (wme* x = t->elems[e]; x->prev == x) x->next = x;
  }
  wme* g = nullptr;
  for (wme* x : pool)
    if (!x->next) {
      g = x;
      break;
    }
  if (!g) {
    g = area_new<wme>(in);
    pool.push_back(g);
  }
  *g = wme{};
  g->tag = tag;
  g->prev = g;  // tells a stand-in from an element
  return g;
}

}  // namespace

bool go_back(interp& in, int n) {
  cycle_state& cy = in.cycle;
  if (n > history_size) n = history_size;
  if (n > cy.firing_count) n = cy.firing_count;
  for (int i = 0; i < n; ++i) {
    int s = slot_before(cy.ring_index);
    history_slot& h = cy.ring[s];
    if (!h.inst) break;
    --cy.firing_count;
    cy.ring_index = s;
    for (mem_cell* c = h.removed; c; c = c->link) {
      pumpwme(in, code::add, c->elem);
      c->elem->live = 1;
    }
    free_mem_cells(in, h.removed);
    h.removed = nullptr;
    for (mem_cell* c = h.made; c; c = c->link) {
      if (c->elem->live) pumpwme(in, code::del, c->elem);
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
    for (int k = 1, t = slot_before(s); k <= history_size;
         ++k, t = slot_before(t)) {
      if (!cy.ring[t].inst) break;
      cs_remove_record(in, cy.ring[t].inst);
    }
  }
  return true;
}

bool dump_history(interp& in, FILE* st) {
  const cycle_state& cy = in.cycle;
  fputs("\n\tREGRAS\t\t    DADOS\t   INCLUIDOS\t   RETIRADOS\n", st);
  int lines = 0;
  bool paused = false;
  for (int k = 1; k <= history_size; ++k) {
    const history_slot& h = cy.ring[(cy.ring_index + k - 1) % history_size];
    if (!h.inst) continue;
    if (lines == 20 && !paused) {
      paused = true;
      // Only a person at a terminal can answer; piped input is never eaten.
      if (in.host.stdin_is_terminal() && in.host.stdout_is_terminal()) {
        fputs("\n\n\t\t\t\tEntre <CR> para continuar > ", st);
        fflush(st);
        console_byte(in, false);
      }
    }
    fprintf(st, "\n%4d: %-19.19s", cy.firing_count - history_size + k,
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
  return true;
}

void history_forget_made(interp& in, const wme* w) {
  wme* ghost = nullptr;
  for (history_slot& h : in.cycle.ring) {
    // A recorded token keeps naming the element after it is gone: point it
    // at a stand-in with the old time tag, since the record itself is about
    // to serve a newer element (dump would show that one's tag).
    if (token* t = h.inst ? h.inst->tok : nullptr) {
      for (int e = 1; e <= t->count; ++e) {
        if (t->elems[e] != w) continue;
        if (!ghost) ghost = take_ghost(in, w->tag);
        t->elems[e] = ghost;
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

int cmd_back(interp& in) {
  next_token(in);
  if (in.reader.tok.code == code::rparen) return go_back(in, 1) ? 1 : 0;
  int32_t n = 0;
  if (token_is_number(in)) {
    n = token_number(in);
    if (n < 0) {
      report_error_token(in, 28);
      return 0;
    }
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) return 0;
  if (in.opt.history_on) go_back(in, n);
  return 1;
}

int cmd_dump(interp& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return 0;
  if (in.opt.history_on) dump_history(in, in.out.write_stream);
  return 1;
}

}  // namespace ops5
