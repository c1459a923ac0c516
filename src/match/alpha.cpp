// Alpha memories: canonical tests, the groups that find the memories an
// element may pass, cells and their indexes.
#include "match/alpha.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "core/area.h"
#include "core/hash.h"
#include "core/poison.h"
#include "core/values.h"
#include "match/context.h"
#include "match/mindex.h"
#include "match/wm.h"

namespace ops5 {

// Hands out 2^log2 null slots, taking a given-back array of the same log2 before asking the area
// for new storage. The clearing covers both sources, since a reused array still holds its old
// pointers.
void** take_slot_array(match_ctx& in, uint8_t log2) {
  network_state& s = in.network;
  size_t n = size_t{1} << log2;
  void** a = static_cast<void**>(s.free_slots.take(log2, n * sizeof(void*), 0));
  if (!a) a = static_cast<void**>(area_alloc(in, n * sizeof(void*)));
  std::memset(a, 0, n * sizeof(void*));
  return a;
}

// log2 must be the one the array was taken with: it picks the free list, and the next taker of
// that log2 clears the full size it implies.
void give_slot_array(match_ctx& in, void** slots, uint8_t log2) {
  in.network.free_slots.give(log2, slots, 0);
}

namespace {

// New blocks come a slab at a time, aligned to cache lines (a record's
// first line holds its hottest fields) and taken in address order, rather
// than a few at a time from wherever the main area's chunk ends.
void refill_pool(match_ctx& in) {
  constexpr size_t per_slab = 128, line = 64;
  // The spare line pays for the rounding up: a raw address of 0x1010 becomes 0x1040, which skips
  // 48 bytes and still leaves room for 128 whole blocks.
  auto raw = reinterpret_cast<uintptr_t>(
      area_alloc(in, per_slab * pool_block_size + line));
  char* first = reinterpret_cast<char*>((raw + line - 1) & ~uintptr_t{line - 1});
  network_state& s = in.network;
  // Given from the last block to the first, so that the lowest address ends up at the head of the
  // free list and is taken first.
  for (size_t i = per_slab; i-- > 0;) {
    auto* b = reinterpret_cast<pool_block*>(first + i * pool_block_size);
    s.pool.give(b);
    // The first bytes stay accessible because the free list keeps its link there; the rest of a
    // free block is off limits until pool_take opens it.
    poison_region(reinterpret_cast<char*>(b) + sizeof(pool_block),
                  pool_block_size - sizeof(pool_block));
  }
}

}  // namespace

// The block comes back with whatever bytes it had, so a caller sets the whole record before using
// it, as cell_add and index_cell do.
void* pool_take(match_ctx& in) {
  network_state& s = in.network;
  ++s.live_blocks;
  if (!s.pool.head) refill_pool(in);
  pool_block* b = s.pool.take();
  unpoison_region(b, pool_block_size);
  // Blocks come in runs, from wherever they were freed: have the next one
  // on its way.
  if (s.pool.head) __builtin_prefetch(s.pool.head, 1);
  return b;
}

void pool_give(match_ctx& in, void* block) {
  network_state& s = in.network;
  assert(s.live_blocks > 0);
  --s.live_blocks;
  // Scribbling comes before the give, which writes the free-list link into the start of the block;
  // poisoning comes last, since it closes the bytes that scribbling writes.
  scribble(block, pool_block_size);
  s.pool.give(static_cast<pool_block*>(block));
  poison_region(static_cast<char*>(block) + sizeof(pool_block),
                pool_block_size - sizeof(pool_block));
}

namespace {

// Values are the same constant: same kind and the same bits (1 and 1.0
// differ, as <=> tells them apart).
bool same_value(const value_cell* a, const value_cell* b) {
  if (a == b) return true;
  if (!a || !b || a->tag != b->tag) return false;
  switch (a->tag) {
    case code::atom:
      return a->atom == b->atom;
    case code::integer:
      return a->ival == b->ival;
    default:
      // Comparing bits keeps 0.0 and -0.0 apart and lets a not-a-number match its own copy, which
      // == would do the other way round in both cases.
      return std::memcmp(&a->fval, &b->fval, sizeof a->fval) == 0;
  }
}

// An order on values for the canonical order of tests.
int value_order(const value_cell* a, const value_cell* b) {
  if (a->tag != b->tag) return a->tag < b->tag ? -1 : 1;
  uint32_t x = 0, y = 0;
  switch (a->tag) {
    case code::atom:
      x = a->atom;
      y = b->atom;
      break;
    case code::integer:
      // The order need not be numeric, only the same every time: -1 becomes 4294967295 here and
      // sorts after 1.
      x = static_cast<uint32_t>(a->ival);
      y = static_cast<uint32_t>(b->ival);
      break;
    default:
      std::memcpy(&x, &a->fval, sizeof x);
      std::memcpy(&y, &b->fval, sizeof y);
  }
  return x == y ? 0 : (x < y ? -1 : 1);
}

// A test with its disjunction's constants at hand.
struct test_ref {
  const alpha_test* t;
  const value_cell* const* alts;
};

// Orders by field, kind, predicate and bound field, then by constants. The alternatives of a
// disjunction are compared in the order they stand, so the same constants in another order make a
// different test.
int test_order(const test_ref& a, const test_ref& b) {
  const alpha_test &x = *a.t, &y = *b.t;
  if (x.field != y.field) return x.field < y.field ? -1 : 1;
  if (x.kind != y.kind) return x.kind < y.kind ? -1 : 1;
  if (x.pred != y.pred) return x.pred < y.pred ? -1 : 1;
  if (x.bound_field != y.bound_field)
    return x.bound_field < y.bound_field ? -1 : 1;
  if (x.kind == node::const_test) return value_order(x.value, y.value);
  if (x.kind == node::or_) {
    if (x.count != y.count) return x.count < y.count ? -1 : 1;
    for (uint32_t i = 0; i < x.count; ++i)
      if (int o = value_order(a.alts[x.first + i], b.alts[y.first + i]))
        return o;
  }
  return 0;
}

// Each side reads its constants through its own array, because a memory's copy of a disjunction
// has a different first from the one in the shape it came from.
bool same_test(const test_ref& a, const test_ref& b) {
  const alpha_test &x = *a.t, &y = *b.t;
  if (x.field != y.field || x.kind != y.kind || x.pred != y.pred ||
      x.bound_field != y.bound_field)
    return false;
  if (x.kind == node::const_test) return same_value(x.value, y.value);
  if (x.kind == node::or_) {
    if (x.count != y.count) return false;
    for (uint32_t i = 0; i < x.count; ++i)
      if (!same_value(a.alts[x.first + i], b.alts[y.first + i])) return false;
  }
  return true;
}

// The class test of a memory: field 0 equal to a constant.
const value_cell* class_of(const alpha_mem* a) {
  // The first such test in canonical order decides the group; any further one on field 0 is still
  // checked by alpha_passes. Null sends the memory to group 0.
  for (const alpha_test& t : a->tests)
    if (t.field == 0 && t.kind == node::const_test && t.pred == code::eq)
      return t.value;
  return nullptr;
}

// Groups are told apart by hash alone, so two classes with equal hashes share one. That costs only
// extra tests, as alpha_passes still compares the real values. Group 0 is made before any other
// and has no value.
size_t group_of(match_ctx& in, const value_cell* cls) {
  network_state& s = in.network;
  if (s.groups.empty()) s.groups.emplace_back();
  if (!cls) return 0;
  for (size_t g = 1; g < s.groups.size(); ++g)
    if (s.groups[g].value && value_hash(s.groups[g].value) == value_hash(cls))
      return g;
  s.groups.push_back(alpha_group{const_cast<value_cell*>(cls), {}});
  return s.groups.size() - 1;
}

// Fields beyond the element's count read as nil: with a count of 3, field 5 gives the nil cell.
value_cell* value_at(match_ctx& in, const wme* w, int p) {
  return p < w->count ? w->fields[p] : in.values.nil_cell;
}

// ---- counts by values ------------------------------------------------------

uint32_t values_hash(const value_cell* const* v, size_t n) {
  uint32_t h = hash_seed;
  for (size_t i = 0; i < n; ++i) h = key_step(h, value_hash(v[i]));
  return key_end(h);
}

bool same_values(match_ctx& in, const value_cell* const* a,
                 const value_cell* const* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!compare_values(in, code::eq, a[i], b[i])) return false;
  return true;
}

// The slot of these values, or the free slot where they would go.
size_t count_slot(match_ctx& in, const count_table& t,
                  const value_cell* const* v, uint32_t h) {
  // Linear probing: the mask needs a power-of-two size, and the loop ends only because the load
  // limit in count_values keeps a free slot. The table must not be empty, which count_of checks
  // first.
  const size_t mask = t.slots.size() - 1, n = t.fields.size();
  size_t i = h & mask;
  while (t.slots[i].count &&
         (t.slots[i].hash != h || !same_values(in, t.slots[i].v, v, n)))
    i = (i + 1) & mask;
  return i;
}

// Starts at 8 slots and doubles. Entries move whole, with the holds on their cells, so nothing is
// held or released here.
void count_grow(match_ctx& in, count_table& t) {
  std::vector<key_count> old;
  old.swap(t.slots);
  t.slots.assign(old.empty() ? 8 : old.size() * 2, key_count{});
  for (const key_count& k : old)
    if (k.count) t.slots[count_slot(in, t, k.v, k.hash)] = k;
}

void count_values(match_ctx& in, count_table& t, value_cell* const* v, int by) {
  const size_t n = t.fields.size();
  const uint32_t h = values_hash(v, n);
  // Growing comes before the probe, because it moves the slots. With 8 slots a sixth entry fits
  // (24 is not above 24) and the next addition grows the table (28 is).
  if (by > 0 && (t.used + 1) * 4 > t.slots.size() * 3) count_grow(in, t);
  size_t i = count_slot(in, t, v, h);
  key_count& k = t.slots[i];
  if (by > 0) {
    if (!k.count) {
      k.hash = h;
      for (size_t f = 0; f < n; ++f) {
        k.v[f] = v[f];
        // Held once per slot, not once per cell counted, so the key outlives the element that
        // first brought it; the release comes when the count falls to zero.
        hold_cell(v[f]);
      }
      ++t.used;
    }
    ++k.count;
    return;
  }
  assert(k.count > 0);
  if (--k.count) return;
  for (size_t f = 0; f < n; ++f) release_cell(in, k.v[f]);
  --t.used;
  // Backward shift: later entries of the run move up into the hole.
  const size_t mask = t.slots.size() - 1;
  for (size_t j = (i + 1) & mask; t.slots[j].count; j = (j + 1) & mask) {
    const size_t home = t.slots[j].hash & mask;
    // An entry moves only if the hole is no nearer to it than its home. With 8 slots and the hole
    // at 6, an entry in slot 0 with home 5 moves (3 >= 2), while one with home 7 stays (1 < 2).
    // Without this a probe would stop at the hole and miss entries behind it.
    if (((j - home) & mask) >= ((j - i) & mask)) {
      t.slots[i] = t.slots[j];
      t.slots[j].count = 0;
      i = j;
    }
  }
}

bool is_nan(const value_cell* v) {
  return v->tag == code::flt && std::isnan(v->fval);
}

// The same skip applies when adding and when removing, so the counts stay balanced; a removal
// would otherwise look for a slot that no comparison can find.
void count_cell(match_ctx& in, count_table& t, const wme* w, int by) {
  const size_t n = t.fields.size();
  value_cell* v[max_count_fields];
  for (size_t i = 0; i < n; ++i) v[i] = value_at(in, w, t.fields[i]);
  // A value that = never finds (not a number) is in no count.
  for (size_t i = 0; i < n; ++i)
    if (is_nan(v[i])) return;
  count_values(in, t, v, by);
}

void free_cell(match_ctx& in, acell* c) {
  for (xlink* x = c->extra; x;) {
    // Read before the give, which scribbles over the link.
    xlink* next = x->sibling;
    pool_give(in, x);
    x = next;
  }
  pool_give(in, c);
}

}  // namespace

// Finds the memory by sorting references to the wanted tests and comparing them pairwise with each
// memory's stored ones. Repeated tests are not merged, so a test written twice does not match a
// memory that has it once. A new memory is returned without cells: no existing element is run
// through it here.
alpha_mem* alpha_for(match_ctx& in, const ce_shape& ce,
                     const lhs_shape& shape) {
  network_state& s = in.network;
  std::vector<test_ref> want;
  for (const alpha_test& t : ce.alpha)
    want.push_back(test_ref{&t, shape.alternatives.data()});
  std::stable_sort(want.begin(), want.end(),
                   [](const test_ref& a, const test_ref& b) {
                     return test_order(a, b) < 0;
                   });
  for (alpha_mem* a : s.alphas) {
    if (a->tests.size() != want.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < want.size(); ++i)
      same = same_test(test_ref{&a->tests[i], a->alternatives.data()}, want[i]);
    if (same) {
      ++a->users;
      return a;
    }
  }
  alpha_mem* a = new alpha_mem;
  for (const test_ref& r : want) {
    alpha_test t = *r.t;
    if (t.kind == node::or_) {
      // The constants are copied into the memory's own array and first is rebased to it, so the
      // memory does not depend on the shape's array afterwards.
      t.first = static_cast<uint32_t>(a->alternatives.size());
      for (uint32_t i = 0; i < r.t->count; ++i)
        a->alternatives.push_back(const_cast<value_cell*>(r.alts[r.t->first + i]));
    }
    a->tests.push_back(t);
  }
  a->indexes.emplace_back();  // the list of all cells
  a->made_at = in.pump.count;
  a->users = 1;
  a->group = static_cast<uint32_t>(group_of(in, class_of(a)));
  s.groups[a->group].mems.push_back(a);
  s.alphas.push_back(a);
  return a;
}

void alpha_release(match_ctx& in, alpha_mem* a) {
  assert(a->users > 0);
  if (--a->users) return;
  network_state& s = in.network;
  assert(a->succ.empty());
  // Each pass takes the head of the list, and cell_remove unlinks it, which ends the loop. The
  // element's own list must be mended first, since cell_remove leaves it alone and gives the
  // cell's block back.
  while (acell* c = alpha_list(a)) {
    // Out of its element's list of cells too.
    acell** at = &c->w->cells;
    while (*at != c) at = &(*at)->w_next;
    *at = c->w_next;
    cell_remove(in, c);
  }
  // The tables go only after the cells, whose removal still unlinks from them.
  for (mem_index& x : a->indexes) release_table(in, x.table);
  // The group stays even when it becomes empty, so the group positions stored in other memories
  // remain valid.
  auto& g = s.groups[a->group].mems;
  g.erase(std::find(g.begin(), g.end(), a));
  s.alphas.erase(std::find(s.alphas.begin(), s.alphas.end(), a));
  delete a;
}

uint32_t element_key(match_ctx& in, const wme* w,
                     const std::vector<uint8_t>& fields) {
  uint32_t h = hash_seed;
  for (uint8_t f : fields) h = key_step(h, value_hash(value_at(in, w, f)));
  return key_end(h);
}

namespace {

void index_cell(match_ctx& in, alpha_mem* a, size_t k, acell* c) {
  mem_index& x = a->indexes[k];
  uint32_t h = element_key(in, c->w, x.key);
  // The first keyed index uses links inside the cell itself; each further index costs one pool
  // block, chained from the cell so that removal can find it.
  if (k == 1) {
    index_push<acell, &acell::k_next, &acell::k_prev, &acell::k_hash>(in, x, c,
                                                                      h);
    return;
  }
  xlink* l = static_cast<xlink*>(pool_take(in));
  *l = xlink{};
  l->owner = c;
  l->index = static_cast<uint32_t>(k);
  l->sibling = c->extra;
  c->extra = l;
  index_push<xlink, &xlink::next, &xlink::prev, &xlink::hash>(in, x, l, h);
}

}  // namespace

int alpha_counts_for(match_ctx& in, alpha_mem* a,
                     const std::vector<uint8_t>& fields) {
  assert(fields.size() <= max_count_fields);
  // The order of fields counts: (1 2) and (2 1) get separate tables.
  for (size_t k = 0; k < a->counts.size(); ++k)
    if (a->counts[k].fields == fields) return static_cast<int>(k);
  a->counts.emplace_back();
  count_table& t = a->counts.back();
  t.fields = fields;
  for (acell* c = alpha_list(a); c; c = c->a_next) count_cell(in, t, c->w, 1);
  return static_cast<int>(a->counts.size() - 1);
}

uint32_t count_of(match_ctx& in, const count_table& t,
                  const value_cell* const* values) {
  // A table that has never grown has no slots to probe. Values not found land on a free slot,
  // whose count is zero.
  if (t.slots.empty()) return 0;
  const size_t i =
      count_slot(in, t, values, values_hash(values, t.fields.size()));
  return t.slots[i].count;
}

int alpha_index_for(match_ctx& in, alpha_mem* a,
                    const std::vector<uint8_t>& fields) {
  if (fields.empty()) return 0;
  for (size_t k = 1; k < a->indexes.size(); ++k)
    if (a->indexes[k].key == fields) return static_cast<int>(k);
  a->indexes.emplace_back();
  a->indexes.back().key = fields;
  size_t k = a->indexes.size() - 1;
  // Oldest first, so that every chain ends up newest first.
  acell* c = alpha_list(a);
  while (c && c->a_next) c = c->a_next;
  // Pushes go to the front, so the walk runs from the tail back: for a list C B A, pushing A, B, C
  // leaves C first.
  for (; c; c = c->a_prev) index_cell(in, a, k, c);
  return static_cast<int>(k);
}

// All tests must hold, so a memory without tests takes every element.
bool alpha_passes(match_ctx& in, const alpha_mem* a, const wme* w) {
  for (const alpha_test& t : a->tests) {
    value_cell* v = value_at(in, w, t.field);
    switch (t.kind) {
      case node::const_test:
        if (!compare_values(in, t.pred, v, t.value)) return false;
        break;
      case node::intra_test:
        if (!compare_values(in, t.pred, v, value_at(in, w, t.bound_field)))
          return false;
        break;
      default: {  // a disjunction
        bool any = false;
        for (uint32_t i = 0; !any && i < t.count; ++i)
          any = compare_values(in, code::eq, v, a->alternatives[t.first + i]);
        if (!any) return false;
      }
    }
  }
  return true;
}

void alpha_memories_of(match_ctx& in, const wme* w,
                       std::vector<alpha_mem*>& out) {
  out.clear();
  network_state& s = in.network;
  if (s.groups.empty()) return;
  auto try_group = [&](const alpha_group& g) {
    for (alpha_mem* a : g.mems)
      if (alpha_passes(in, a, w)) out.push_back(a);
  };
  // Memories without a class test are tried for every element. As each memory sits in exactly one
  // group, none is listed twice.
  try_group(s.groups[0]);
  if (w->count < 1) return;
  const uint32_t h = value_hash(w->fields[0]);
  for (size_t g = 1; g < s.groups.size(); ++g)
    if (value_hash(s.groups[g].value) == h) try_group(s.groups[g]);
}

// Does not run the memory's tests; the cell goes in whatever they would say. It joins the
// element's list, the list of all, every keyed index and every count table.
acell* cell_add(match_ctx& in, alpha_mem* a, wme* w) {
  acell* c = static_cast<acell*>(pool_take(in));
  *c = acell{};
  c->w = w;
  c->mem = a;
  c->w_next = w->cells;
  w->cells = c;
  index_push<acell, &acell::a_next, &acell::a_prev, &acell::a_hash>(
      in, a->indexes[0], c, 0);
  for (size_t k = 1; k < a->indexes.size(); ++k) index_cell(in, a, k, c);
  for (count_table& t : a->counts) count_cell(in, t, w, 1);
  ++a->count;
  return c;
}

// Leaves the element's list of cells to the caller, as alpha_release shows.
void cell_remove(match_ctx& in, acell* c) {
  alpha_mem* a = c->mem;
  index_unlink<acell, &acell::a_next, &acell::a_prev, &acell::a_hash>(
      a->indexes[0], c);
  if (a->indexes.size() > 1)
    index_unlink<acell, &acell::k_next, &acell::k_prev, &acell::k_hash>(
        a->indexes[1], c);
  for (xlink* x = c->extra; x; x = x->sibling)
    index_unlink<xlink, &xlink::next, &xlink::prev, &xlink::hash>(
        a->indexes[x->index], x);
  // The slot is found again from the element's values, so these must still be what they were when
  // the cell was added.
  for (count_table& t : a->counts) count_cell(in, t, c->w, -1);
  --a->count;
  free_cell(in, c);
}

}  // namespace ops5
