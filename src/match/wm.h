// Working memory: elements, their creation, release and printed form.
//
// Invariants: every element is pumped out of the network before it is
// released; an element with live 0 stays in wm_list until released and
// every reader of working memory skips it; time tags are never reused;
// the tag index holds exactly the elements of wm_list, each at its time
// tag, so an element is found by its tag without walking the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <vector>

#include "core/free_chain.h"
#include "core/types.h"

namespace ops5 {

struct match_ctx;

struct value_cell;
struct list_cell;

struct acell;
struct pmatch;

struct wme {
  time_tag tag;
  uint8_t count;  // field positions, 1..max_field + 1
  uint8_t live;
  value_cell** fields;  // count slots plus a spare one
  wme* next;
  wme* prev;
  // In the match network: the number of the change that last put it in
  // (0: never, or out again), its cells in alpha memories and the partial
  // matches it is the element of.
  uint64_t pumped;
  acell* cells;
  pmatch* matches;
};

// Open-addressing hash of the elements in wm_list by time tag, linear
// probing with deletion by backward shift (no tombstones), so its size
// follows the number of elements held, not the number ever made.  A slot
// is null or an element; the key is the element's own tag.
struct wm_tag_index {
  std::vector<wme*> slots;  // empty, or a power of two of at least min_slots
  size_t count = 0;
};

static_assert(max_field + 1 <= std::numeric_limits<decltype(wme::count)>::max(),
              "an element's field count is kept in its count byte");

struct wm_state {
  wme* head = nullptr;
  wme* tail = nullptr;
  // The tag of the next element; past INT32_MAX no tag is left (tags are
  // the language's 32-bit integers: (remove 12), (wm 12)).
  int64_t next_time_tag = 1;
  free_chain<wme, &wme::next> free;
  // Field arrays by count (index n holds arrays of n slots + 1 spare).
  free_blocks<max_field + 2> free_arrays;
  wm_tag_index by_tag;
};

// Whether a new element can still get a time tag.  A session makes at most
// INT32_MAX elements; the callers refuse the next one as out of range ("fora
// do limite"), with this detail.
bool time_tag_left(const match_ctx& in);
constexpr const char* time_tags_spent =
    "marcas de tempo esgotadas (2147483647)";
// A value that a make or modify writes into field `position`.
struct field_value {
  int position;
  value_cell* value;  // null writes nothing
};
// The element of fields 0..top: `written` in the order the values were
// written, the first value given for a position stays (a later one at a
// position beyond top is ignored), every other field nil, or the old
// element's value for copy_wme.  time_tag_left must hold.
wme* make_wme(match_ctx& in, std::span<const field_value> written, int top);
wme* copy_wme(match_ctx& in, const wme* old,
              std::span<const field_value> written, int top);
void release_wme(match_ctx& in, wme* w);
// The live elements in creation order, as a range:
//   for (wme* w : live_elements(in)) ...
// Each walk keeps its own place, so walks nest.  An iterator reads the
// successor of its element when it steps onto it, so the body may release
// the element it was given (and no other).
class live_range {
 public:
  class iterator {
   public:
    using value_type = wme*;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(wme* from) { settle(from); }
    wme* operator*() const { return w_; }
    iterator& operator++() {
      settle(after_);
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return w_ == o.w_; }

   private:
    void settle(wme* from) {
      while (from && !from->live) from = from->next;
      w_ = from;
      after_ = from ? from->next : nullptr;
    }
    wme* w_ = nullptr;
    wme* after_ = nullptr;
  };
  explicit live_range(wme* head) : head_(head) {}
  iterator begin() const { return iterator(head_); }
  iterator end() const { return iterator(); }
  bool empty() const { return begin() == end(); }

 private:
  wme* head_;
};
live_range live_elements(const match_ctx& in);
// The live element after w (the first when w is null) in creation order,
// or null: a walk of the caller's own, which nothing else moves.
const wme* live_after(const match_ctx& in, const wme* w);
// The element of wm_list with that time tag (live or held by the firing
// history), or null; find_live only when it is live.
wme* find_wme(const match_ctx& in, time_tag tag);
wme* find_live(const match_ctx& in, time_tag tag);
// The most recently created element (the tail of wm_list).
wme* last_wme(const match_ctx& in);
// w's value at position p (nil beyond the element).
value_cell* wme_value(const match_ctx& in, const wme* w, int p);
value_cell** take_field_array(match_ctx& in, int n);
void give_field_array(match_ctx& in, value_cell** a, int n);
void print_wme(match_ctx& in, FILE* stream, const wme* w);

}  // namespace ops5
