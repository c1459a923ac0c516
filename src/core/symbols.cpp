// Symbol table: open addressing over a prime slot count, step 17 downward.
#include "core/symbols.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "core/area.h"
#include "core/context.h"
#include "core/output.h"

namespace ops5 {

namespace {

constexpr int32_t home_step = 17;
constexpr const char* capacity_message =
    ">>> erro limite: excedeu no. atomos simbolicos\n";

bool is_prime(int32_t n) {
  if (n < 2) return false;
  for (int32_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

// The `used` flag is not tested here: an empty slot has length 0 and would match an empty text, so
// callers look at `used` first. The length test also keeps memcmp away from the null text of such
// a slot.
bool slot_holds(const symbol_slot& slot, const char* text, int length) {
  return slot.length == length &&
         (length == 0 || std::memcmp(slot.text, text, length) == 0);
}

// Expects an empty slot and a length of 0 to max_atom_length, since the cast to 8 bits would cut a
// larger one. Counts the atom, so it must run once per new atom.
void store_text(core_ctx& in, symbol_slot& slot, const char* text, int length) {
  char* copy = string_alloc(in, length);
  if (length > 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  slot.used = 1;
  slot.length = static_cast<uint8_t>(length);
  slot.text = copy;
  ++in.symbols.atom_count;
}

}  // namespace

int32_t symbol_slot_count(int32_t symtab_size) {
  // For 2000 this gives 2400, and the loop climbs to the prime 2411.
  auto n = static_cast<int32_t>(std::trunc(1.2 * symtab_size));
  while (!is_prime(n)) ++n;
  return n;
}

// Must run before the first intern_symbol, because symbol_hash divides by slot_count.
void symbols_init(core_ctx& in, int32_t symtab_size) {
  symbols_state& t = in.symbols;
  t.symtab_size = symtab_size;
  t.slot_count = symbol_slot_count(symtab_size);
  // 17 slots (capacities 12 to 14) would make the step a multiple of the
  // slot count and probe one slot for ever; step 1 visits them all.
  t.step = t.slot_count % home_step == 0 ? 1 : home_step;
  t.atom_count = 0;
  t.slots.assign(t.slot_count, symbol_slot{});
}

// Adds up to five low-byte-first 16-bit words, wrapping at 16 bits, so even-length texts that
// share their first ten bytes collide. An odd length adds the byte after those words,
// sign-extended. "nil" gives 0x696e + 0x6c = 27098, which is home slot 577 of 2411.
uint32_t symbol_hash(const char* text, int length, int32_t slot_count) {
  const auto* b = reinterpret_cast<const unsigned char*>(text);
  int words = length / 2;
  if (words > 5) words = 5;
  uint16_t h = 0;
  for (int i = 0; i < words; ++i)
    h = static_cast<uint16_t>(h + (b[2 * i] | (b[2 * i + 1] << 8)));
  if (length & 1)
    h = static_cast<uint16_t>(
        h + static_cast<int16_t>(static_cast<signed char>(b[2 * words])));
  return h % static_cast<uint32_t>(slot_count);
}

symbol_id intern_symbol(core_ctx& in, const char* text, int length) {
  symbols_state& t = in.symbols;
  // Stops at the text itself or at the first empty slot, where a new atom goes. With 2411 slots, a
  // walk from slot 5 goes on to 5 - 17 + 2411 = 2399.
  int32_t s = probe_slots(t, text, length, [&](int32_t at) {
    const symbol_slot& slot = t.slots[at];
    return !slot.used || slot_holds(slot, text, length);
  });
  if (s < 0) fatal(in, capacity_message, 1);  // every slot holds another atom
  symbol_slot& slot = t.slots[s];
  if (!slot.used) {
    // Only a new atom can overflow: the table holds symtab_size + 1.
    if (t.atom_count > t.symtab_size) fatal(in, capacity_message, 1);
    store_text(in, slot, text, length);
  }
  return static_cast<symbol_id>(s);
}

symbol_id intern_symbol(core_ctx& in, const char* text) {
  return intern_symbol(in, text, static_cast<int>(std::strlen(text)));
}

symbol_id find_symbol(const core_ctx& in, const char* text, int length) {
  const symbols_state& t = in.symbols;
  // Before symbols_init there are no slots, and the hash would take a remainder by zero.
  if (t.slot_count == 0) return no_symbol;
  int32_t s = probe_slots(t, text, length, [&](int32_t at) {
    const symbol_slot& slot = t.slots[at];
    return !slot.used || slot_holds(slot, text, length);
  });
  // Ending on an empty slot means the text is absent, as interning would have put it there.
  if (s < 0 || !t.slots[s].used) return no_symbol;
  return static_cast<symbol_id>(s);
}

const char* symbol_name(const core_ctx& in, symbol_id id) {
  assert(id < in.symbols.slots.size() && in.symbols.slots[id].used);
  return in.symbols.slots[id].text;
}

int symbol_length(const core_ctx& in, symbol_id id) {
  return in.symbols.slots[id].length;
}

// Only the sign of the result matters. A prefix sorts first: "ab" against "abc" ties over 2 bytes,
// then gives 2 - 3 = -1.
int compare_symbols(const core_ctx& in, symbol_id a, symbol_id b) {
  const symbol_slot& x = in.symbols.slots[a];
  const symbol_slot& y = in.symbols.slots[b];
  int common = x.length < y.length ? x.length : y.length;
  int c = std::memcmp(x.text, y.text, common);  // compares as unsigned bytes
  if (c != 0) return c;
  return static_cast<int>(x.length) - static_cast<int>(y.length);
}

int print_symbol(core_ctx& in, FILE* stream, symbol_id id) {
  const symbol_slot& slot = in.symbols.slots[id];
  int len = slot.length;
  int width = len;
  // A width of 8 puts 5 spaces before "nil"; a text wider than the field is written whole.
  if (in.out.justify_width != 0 && in.out.justify_width > len) {
    width = in.out.justify_width;
    fprintf(stream, "%*s", width - len, "");
  }
  fputs(slot.text, stream);
  advance_column(in.out, width);
  // The width serves one value only, even when no padding was needed.
  in.out.justify_width = 0;
  return width;
}

// The range tests come first, so a bad slot number never indexes the table.
bool symbol_fits(const core_ctx& in, int32_t slot, const char* text,
                 int length) {
  const symbols_state& t = in.symbols;
  if (slot < 0 || slot >= t.slot_count || length < 0 ||
      length > max_atom_length)
    return false;
  const symbol_slot& s = t.slots[slot];
  return !s.used || slot_holds(s, text, length);
}

void store_symbol_at(core_ctx& in, int32_t slot, const char* text, int length) {
  assert(symbol_fits(in, slot, text, length));  // checked by the reader
  symbol_slot& s = in.symbols.slots[slot];
  if (!s.used) store_text(in, s, text, length);
}

}  // namespace ops5
