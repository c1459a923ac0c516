// Symbol table: every symbolic atom stored once, known by its slot index.
//
// Invariants: a stored text never moves or changes; an atom's id is its
// slot and stays valid for the life of the interpreter; nil is the first
// atom.  The slot count is prime and at least 1.2 times the capacity; the
// probe steps 17 slots down, wrapping modulo the slot count (step 1 where
// the slot count is 17 itself), so it visits every slot.  A new atom is
// refused with the capacity message once symtab_size + 1 atoms are held
// or no slot is empty; looking up a stored atom never ends the program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/types.h"

namespace ops5 {

// The largest capacity /T accepts: its slot count, 65521 (the largest
// prime below 65535), still gives every slot a 16-bit id other than
// no_symbol; 54602 would need 65537 slots.
constexpr int32_t max_symtab_size = 54601;
// The longest atom: its length is kept in 8 bits.
constexpr int max_atom_length = byte_max;

struct symbol_slot {
  uint8_t used = 0;
  uint8_t length = 0;
  char* text = nullptr;  // in the string area, zero-terminated
};

static_assert(max_atom_length <=
                  std::numeric_limits<decltype(symbol_slot::length)>::max(),
              "an atom's length is kept in its slot's length byte");
static_assert(sizeof(symbol_id) == 2,
              "the binary image names atoms by 16-bit slots");

struct symbols_state {
  int32_t symtab_size = 2000;  // capacity from /T
  int32_t slot_count = 0;      // S
  int32_t step = 17;           // probe step (another one where 17 divides S)
  int32_t atom_count = 0;
  std::vector<symbol_slot> slots;
};

// Builds the empty table for a capacity (slot count and step).
void symbols_init(core_ctx& in, int32_t symtab_size);
// The slot count for a capacity: the smallest prime >= trunc(1.2 n).  Where
// it is 17 the probe step becomes 1, so every slot is still visited.
int32_t symbol_slot_count(int32_t symtab_size);
uint32_t symbol_hash(const char* text, int length, int32_t slot_count);
// The probe walk, the one order in which slots are tried for a text: its
// home slot, then step slots down each time, wrapping, every slot at most
// once.  Calls stop(slot) on each slot in turn and returns the first slot
// it accepts, or -1 when it accepted none.
template <class Stop>
int32_t probe_slots(const symbols_state& t, const char* text, int length,
                    Stop stop) {
  auto s = static_cast<int32_t>(symbol_hash(text, length, t.slot_count));
  for (int32_t tries = 0; tries < t.slot_count; ++tries) {
    if (stop(s)) return s;
    s -= t.step;
    while (s < 0) s += t.slot_count;
  }
  return -1;
}
// length 0 to max_atom_length.
symbol_id intern_symbol(core_ctx& in, const char* text, int length);
symbol_id intern_symbol(core_ctx& in, const char* text);  // zero-terminated
symbol_id find_symbol(const core_ctx& in, const char* text, int length);
const char* symbol_name(const core_ctx& in, symbol_id id);
int symbol_length(const core_ctx& in, symbol_id id);
int compare_symbols(const core_ctx& in, symbol_id a, symbol_id b);
// Writes the text with the pending right-justification; returns columns.
int print_symbol(core_ctx& in, FILE* stream, symbol_id id);

// For the image reader, which places atoms at their saved slots: whether
// `slot` is a valid slot that is empty or already holds this text, and the
// store itself (nothing when the slot holds it already; counts a new atom).
bool symbol_fits(const core_ctx& in, int32_t slot, const char* text,
                 int length);
void store_symbol_at(core_ctx& in, int32_t slot, const char* text, int length);

}  // namespace ops5
