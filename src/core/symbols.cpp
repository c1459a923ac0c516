// Symbol table: the image's slot ids over a prime slot count, step 17
// downward, and the index that finds an atom by its text.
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

bool is_prime(int32_t n) {
  if (n < 2) return false;
  for (int32_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

// The inverse of a modulo the prime m (a not a multiple of m).
int64_t inverse_mod(int64_t a, int64_t m) {
  int64_t r0 = m, r1 = a % m, s0 = 0, s1 = 1;
  while (r1 != 0) {
    int64_t q = r0 / r1;
    int64_t r = r0 - q * r1;
    r0 = r1;
    r1 = r;
    int64_t s = s0 - q * s1;
    s0 = s1;
    s1 = s;
  }
  return ((s0 % m) + m) % m;
}

// The slot at a probe-order position (probe_position backwards).
int32_t slot_at(const symbols_state& t, int32_t position) {
  const int64_t down = t.slot_count - t.step % t.slot_count;  // -step mod S
  return static_cast<int32_t>(position * down % t.slot_count);
}

// The first empty position at or after p in probe order (some is empty).
int32_t empty_from(symbols_state& t, int32_t p) {
  std::vector<int32_t>& link = t.next_empty;
  while (link[p] != p) {
    link[p] = link[link[p]];  // halves the path for the next walk
    p = link[p];
  }
  return p;
}

void fill_position(symbols_state& t, int32_t p) {
  assert(t.next_empty[p] == p);
  t.next_empty[p] = p + 1 == t.slot_count ? 0 : p + 1;
  ++t.slot_atoms;
}

size_t index_size_for(int64_t atoms) {
  size_t n = 16;
  while (static_cast<int64_t>(n) < 2 * (atoms + 1)) n *= 2;
  return n;
}

// The index entry of a text: the one holding its id, or the empty one
// where it would go.
size_t index_entry(const symbols_state& t, uint32_t h, const char* text,
                   int length) {
  const size_t mask = t.index.size() - 1;
  size_t i = h & mask;
  for (symbol_id id; (id = t.index[i]) != no_symbol; i = (i + 1) & mask) {
    const symbol_atom& a = t.atoms[id];
    if (a.hash == h && a.length == length &&
        (length == 0 || std::memcmp(a.text, text, length) == 0))
      return i;
  }
  return i;
}

void grow_index(symbols_state& t) {
  std::vector<symbol_id> old(t.index.size() * 2, no_symbol);
  old.swap(t.index);
  const size_t mask = t.index.size() - 1;
  for (symbol_id id : old) {
    if (id == no_symbol) continue;
    size_t i = t.atoms[id].hash & mask;
    while (t.index[i] != no_symbol) i = (i + 1) & mask;
    t.index[i] = id;
  }
}

// Stores the text under `id` and enters it at index entry i.
void store_text(core_ctx& in, symbol_id id, size_t i, uint32_t h,
                const char* text, int length) {
  symbols_state& t = in.symbols;
  char* copy = string_alloc(in, length);
  if (length > 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  symbol_atom& a = t.atoms[id];
  a.text = copy;
  a.hash = h;
  a.length = static_cast<uint8_t>(length);
  t.index[i] = id;
  ++t.atom_count;
  if (static_cast<size_t>(t.atom_count) * 2 > t.index.size()) grow_index(t);
}

// The id of a new atom: its slot while the capacity lasts, else the next
// id past the slots.
symbol_id new_id(core_ctx& in, const char* text, int length) {
  symbols_state& t = in.symbols;
  if (t.slot_atoms <= t.symtab_size && t.slot_atoms < t.slot_count) {
    auto home = static_cast<int32_t>(symbol_hash(text, length, t.slot_count));
    int32_t p = empty_from(t, probe_position(t, home));
    fill_position(t, p);
    return static_cast<symbol_id>(slot_at(t, p));
  }
  if (t.atoms.size() >= no_symbol) memory_exhausted(in);  // ids run out
  t.atoms.emplace_back();
  return static_cast<symbol_id>(t.atoms.size() - 1);
}

}  // namespace

int32_t probe_position(const symbols_state& t, int32_t slot) {
  return static_cast<int32_t>(slot * t.position_factor % t.slot_count);
}

int32_t symbol_slot_count(int32_t symtab_size) {
  // For 2000 this gives 2400, and the loop climbs to the prime 2411.
  auto n = static_cast<int32_t>(std::trunc(1.2 * symtab_size));
  while (!is_prime(n)) ++n;
  return n;
}

void symbols_init(core_ctx& in, int32_t symtab_size) {
  symbols_state& t = in.symbols;
  t.symtab_size = std::min(symtab_size, max_slot_capacity);
  t.slot_count = symbol_slot_count(t.symtab_size);
  // 17 slots (capacities 12 to 14) would make the step a multiple of the
  // slot count and probe one slot for ever; step 1 visits them all.
  t.step = t.slot_count % home_step == 0 ? 1 : home_step;
  t.position_factor = inverse_mod(t.slot_count - t.step % t.slot_count,
                                  t.slot_count);
  t.atom_count = 0;
  t.slot_atoms = 0;
  t.atoms.assign(t.slot_count, symbol_atom{});
  t.next_empty.resize(t.slot_count);
  for (int32_t p = 0; p < t.slot_count; ++p) t.next_empty[p] = p;
  t.index.assign(index_size_for(std::min(symtab_size, max_initial_atoms)),
                 no_symbol);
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

uint32_t text_hash(const char* text, int length) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ static_cast<uint64_t>(length);
  int n = length;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  uint64_t w = 0;
  if (n > 0) std::memcpy(&w, p, n);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

symbol_id intern_symbol(core_ctx& in, const char* text, int length) {
  assert(length >= 0 && length <= max_atom_length);
  symbols_state& t = in.symbols;
  const uint32_t h = text_hash(text, length);
  const size_t i = index_entry(t, h, text, length);
  if (t.index[i] != no_symbol) return t.index[i];
  const symbol_id id = new_id(in, text, length);
  store_text(in, id, i, h, text, length);
  return id;
}

symbol_id intern_symbol(core_ctx& in, const char* text) {
  return intern_symbol(in, text, static_cast<int>(std::strlen(text)));
}

symbol_id find_symbol(const core_ctx& in, const char* text, int length) {
  const symbols_state& t = in.symbols;
  if (t.index.empty()) return no_symbol;
  return t.index[index_entry(t, text_hash(text, length), text, length)];
}

bool symbol_used(const core_ctx& in, symbol_id id) {
  return id < in.symbols.atoms.size() && in.symbols.atoms[id].text;
}

const char* symbol_name(const core_ctx& in, symbol_id id) {
  assert(symbol_used(in, id));
  return in.symbols.atoms[id].text;
}

int symbol_length(const core_ctx& in, symbol_id id) {
  return in.symbols.atoms[id].length;
}

int compare_symbols(const core_ctx& in, symbol_id a, symbol_id b) {
  const symbol_atom& x = in.symbols.atoms[a];
  const symbol_atom& y = in.symbols.atoms[b];
  int common = x.length < y.length ? x.length : y.length;
  int c = std::memcmp(x.text, y.text, common);  // compares as unsigned bytes
  if (c != 0) return c;
  return static_cast<int>(x.length) - static_cast<int>(y.length);
}

int print_symbol(core_ctx& in, FILE* stream, symbol_id id) {
  const symbol_atom& a = in.symbols.atoms[id];
  int len = a.length;
  int width = len;
  if (in.out.justify_width != 0 && in.out.justify_width > len) {
    width = in.out.justify_width;
    fprintf(stream, "%*s", width - len, "");
  }
  fputs(a.text, stream);
  advance_column(in.out, width);
  in.out.justify_width = 0;
  return width;
}

bool symbols_fit_slots(const core_ctx& in) {
  return in.symbols.atoms.size() == static_cast<size_t>(in.symbols.slot_count);
}

long symbols_bytes(const core_ctx& in) {
  const symbols_state& t = in.symbols;
  return static_cast<long>(t.atoms.capacity() * sizeof(symbol_atom) +
                           t.next_empty.capacity() * sizeof(int32_t) +
                           t.index.capacity() * sizeof(symbol_id));
}

bool symbol_fits(const core_ctx& in, int32_t slot, const char* text,
                 int length) {
  const symbols_state& t = in.symbols;
  if (slot < 0 || slot >= t.slot_count || length < 0 ||
      length > max_atom_length)
    return false;
  const symbol_atom& a = t.atoms[slot];
  return !a.text || (a.length == length &&
                     (length == 0 || std::memcmp(a.text, text, length) == 0));
}

void store_symbol_at(core_ctx& in, int32_t slot, const char* text, int length) {
  assert(symbol_fits(in, slot, text, length));  // checked by the reader
  symbols_state& t = in.symbols;
  if (t.atoms[slot].text) return;
  const uint32_t h = text_hash(text, length);
  const size_t i = index_entry(t, h, text, length);
  assert(t.index[i] == no_symbol);  // the reader refuses a text held elsewhere
  fill_position(t, probe_position(t, slot));
  store_text(in, static_cast<symbol_id>(slot), i, h, text, length);
}

}  // namespace ops5
