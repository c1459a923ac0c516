// Working memory: elements in creation order, their field arrays and
// their printed form.
//
// Invariants: every field slot holds one counted reference (nil where
// never set); a free field array of n slots keeps its free-list link in
// the spare slot n; a free wme is linked through `next`.
#include "match/wm.h"

#include <algorithm>
#include <cassert>

#include "compiler/decls.h"
#include "core/area.h"
#include "core/lists.h"
#include "core/poison.h"
#include "core/symbols.h"
#include "core/values.h"
#include "match/context.h"

namespace ops5 {

namespace {

// Keeps probe chains short; a table this small costs nothing to keep.
constexpr size_t min_slots = 64;

size_t home_slot(time_tag tag, size_t mask) {
  // Fibonacci hashing spreads consecutive tags over the whole table.
  return static_cast<size_t>(
             (static_cast<uint64_t>(static_cast<uint32_t>(tag)) *
              0x9E3779B97F4A7C15ull) >>
             32) &
         mask;
}

void index_place(wm_tag_index& x, wme* w) {
  size_t mask = x.slots.size() - 1;
  size_t i = home_slot(w->tag, mask);
  while (x.slots[i]) i = (i + 1) & mask;
  x.slots[i] = w;
}

void index_resize(wm_tag_index& x, size_t n) {
  std::vector<wme*> old(n, nullptr);
  old.swap(x.slots);
  for (wme* w : old)
    if (w) index_place(x, w);
}

// Load stays between 1/8 and 1/2 once the table has grown past its least
// size, so a run that makes and removes elements keeps one table size.
void index_insert(wm_tag_index& x, wme* w) {
  if (x.slots.empty())
    index_resize(x, min_slots);
  else if ((x.count + 1) * 2 > x.slots.size())
    index_resize(x, x.slots.size() * 2);
  index_place(x, w);
  ++x.count;
}

void index_erase(wm_tag_index& x, const wme* w) {
  size_t mask = x.slots.size() - 1;
  size_t i = home_slot(w->tag, mask);
  while (x.slots[i] != w) {
    assert(x.slots[i]);  // every element of wm_list is in the index
    i = (i + 1) & mask;
  }
  // Backward shift: move up each later entry of the chain that may sit in
  // the freed slot, so a probe never meets a hole before its element.
  for (size_t j = (i + 1) & mask; x.slots[j]; j = (j + 1) & mask) {
    size_t h = home_slot(x.slots[j]->tag, mask);
    if (((j - h) & mask) >= ((j - i) & mask)) {
      x.slots[i] = x.slots[j];
      i = j;
    }
  }
  x.slots[i] = nullptr;
  --x.count;
  if (x.count == 0) {
    std::vector<wme*>().swap(x.slots);
  } else if (x.slots.size() > min_slots && x.count * 8 < x.slots.size()) {
    index_resize(x, x.slots.size() / 2);
  }
}

wme* new_wme_record(match_ctx& in) {
  wm_state& s = in.wm;
  if (wme* w = s.free.take()) return w;
  return area_new<wme>(in);
}

// Gives the element its time tag and puts it at the tail of wm_list.
void link_new(match_ctx& in, wme* w) {
  wm_state& s = in.wm;
  assert(time_tag_left(in));
  w->tag = static_cast<time_tag>(s.next_time_tag++);
  w->live = 1;
  w->pumped = 0;
  w->cells = nullptr;
  w->matches = nullptr;
  w->next = nullptr;
  w->prev = s.tail;
  if (s.tail)
    s.tail->next = w;
  else
    s.head = w;
  s.tail = w;
  index_insert(s.by_tag, w);
}

// Stores the pairs; the first value written for a position wins, and it is
// the last in the list.  Every value is held before any replaced one is
// released: a cell made in this firing and given for two positions (or
// twice for one) is the replaced value of one of them, and releasing it
// first would free it while the element still holds it.
void apply_written(match_ctx& in, wme* w,
                   std::span<const field_value> written) {
  value_cell* chosen[max_field + 1];
  std::fill_n(chosen, w->count, nullptr);
  for (const field_value& f : written) {
    const int p = f.position;
    if (p < 0 || p >= w->count || !f.value) continue;  // callers keep in top
    if (!chosen[p]) chosen[p] = f.value;
  }
  for (int p = 0; p < w->count; ++p)
    if (chosen[p]) hold_cell(chosen[p]);
  for (int p = 0; p < w->count; ++p) {
    if (!chosen[p]) continue;
    value_cell* old = w->fields[p];
    w->fields[p] = chosen[p];
    if (old) release_cell(in, old);
  }
}

int clamp_top(int top) {
  if (top < 0) return 0;
  if (top > max_field) return max_field;
  return top;
}

}  // namespace

value_cell** take_field_array(match_ctx& in, int n) {
  const size_t bytes = sizeof(value_cell*) * static_cast<size_t>(n + 1);
  if (void* a = in.wm.free_arrays.take(n, bytes, bytes - sizeof(void*)))
    return static_cast<value_cell**>(a);
  return static_cast<value_cell**>(area_alloc(in, bytes));
}

void give_field_array(match_ctx& in, value_cell** a, int n) {
  if (!a) return;
  scribble(a, sizeof(value_cell*) * static_cast<size_t>(n));
  in.wm.free_arrays.give(n, a, sizeof(value_cell*) * static_cast<size_t>(n));
  poison_region(a, sizeof(value_cell*) * static_cast<size_t>(n + 1));
}

bool time_tag_left(const match_ctx& in) {
  return in.wm.next_time_tag <= INT32_MAX;
}

wme* make_wme(match_ctx& in, std::span<const field_value> written, int top) {
  top = clamp_top(top);
  wme* w = new_wme_record(in);
  w->count = static_cast<uint8_t>(top + 1);
  w->fields = take_field_array(in, w->count);
  for (int i = 0; i <= w->count; ++i) w->fields[i] = nullptr;
  apply_written(in, w, written);
  value_cell* nil = in.values.nil_cell;
  for (int i = 0; i < w->count; ++i)
    if (!w->fields[i]) {
      hold_cell(nil);
      w->fields[i] = nil;
    }
  link_new(in, w);
  return w;
}

wme* copy_wme(match_ctx& in, const wme* old,
              std::span<const field_value> written, int top) {
  top = clamp_top(top);
  int count = top + 1 > old->count ? top + 1 : old->count;
  wme* w = new_wme_record(in);
  w->count = static_cast<uint8_t>(count);
  w->fields = take_field_array(in, count);
  value_cell* nil = in.values.nil_cell;
  for (int i = 0; i < count; ++i) {
    value_cell* v = i < old->count ? old->fields[i] : nil;
    hold_cell(v);
    w->fields[i] = v;
  }
  w->fields[count] = nullptr;
  apply_written(in, w, written);
  link_new(in, w);
  return w;
}

void release_wme(match_ctx& in, wme* w) {
  if (!w) return;
  assert(!w->cells && !w->matches);  // pumped out of the network first
  wm_state& s = in.wm;
  if (w->fields) {
    for (int i = 0; i < w->count; ++i) release_cell(in, w->fields[i]);
    give_field_array(in, w->fields, w->count);
  }
  index_erase(s.by_tag, w);
  w->live = 0;
  w->fields = nullptr;
  if (w->prev)
    w->prev->next = w->next;
  else
    s.head = w->next;
  if (w->next)
    w->next->prev = w->prev;
  else
    s.tail = w->prev;
  scribble(w, sizeof *w);
  w->live = 0;
  w->fields = nullptr;
  w->prev = nullptr;
  s.free.give(w);
  poison_region(w, sizeof *w);
}

live_range live_elements(const match_ctx& in) {
  return live_range(in.wm.head);
}

const wme* live_after(const match_ctx& in, const wme* w) {
  const wme* c = w ? w->next : in.wm.head;
  while (c && !c->live) c = c->next;
  return c;
}

wme* find_wme(const match_ctx& in, time_tag tag) {
  const wm_tag_index& x = in.wm.by_tag;
  if (x.slots.empty()) return nullptr;
  size_t mask = x.slots.size() - 1;
  for (size_t i = home_slot(tag, mask); x.slots[i]; i = (i + 1) & mask)
    if (x.slots[i]->tag == tag) return x.slots[i];
  return nullptr;
}

wme* find_live(const match_ctx& in, time_tag tag) {
  wme* w = find_wme(in, tag);
  return w && w->live ? w : nullptr;
}

wme* last_wme(const match_ctx& in) {
  return in.wm.tail;
}

value_cell* wme_value(const match_ctx& in, const wme* w, int p) {
  if (p >= 0 && p < w->count) return w->fields[p];
  return in.values.nil_cell;
}

void print_wme(match_ctx& in, FILE* stream, const wme* w) {
  if (!w) {
    fputs("NULL\n", stream);
    return;
  }
  const value_cell* nil = in.values.nil_cell;
  const value_cell* head = w->count > 0 ? w->fields[0] : nil;
  class_def* cls = is_atom(head) ? find_class(in, head->atom) : nullptr;
  fprintf(stream, "%d: (", w->tag);
  if (cls) {
    print_symbol(in, stream, cls->name);
    // Attribute names by field index.
    const attr_def* by_index[max_field + 1] = {};
    for (list_cell* c = cls->attrs; c;) {
      attr_def* a = nullptr;
      c = next_ptr_as(c, a);
      if (a && a->index <= max_field) by_index[a->index] = a;
    }
    for (int i = 1; i < w->count; ++i) {
      const value_cell* v = w->fields[i];
      if (!o_const_comp(in, code::eq, nil, v)) {
        if (by_index[i]) {
          fputs(" ^", stream);
          print_symbol(in, stream, by_index[i]->name);
          fputs(" ", stream);
        } else {
          fputs(" ", stream);
        }
        print_value(in, stream, v);
      }
    }
  } else {
    for (int i = 0; i < w->count; ++i) {
      if (i > 0) fputs(" ", stream);
      print_value(in, stream, w->fields[i]);
    }
  }
  fputs(")\n", stream);
}

}  // namespace ops5
