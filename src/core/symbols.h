// Symbol table: every symbolic atom stored once, known by its id.
//
// Two structures share the atoms.  The ids follow the binary image, which
// names atoms by 16-bit slots of an open-addressed table: the first
// symtab_size + 1 atoms (the /T capacity) take the slot that table gives
// them, its probe walk starting at the text's home slot and stepping 17
// slots down, wrapping modulo the prime slot count S (step 1 where S is
// 17 itself).  Atoms beyond that capacity take the ids S, S + 1, ... in
// the order they come; an image cannot name them, so `write` refuses a
// table that holds any.  Finding an atom by its text never walks that
// table: a separate index, open addressing over a power of two with a
// good hash of the whole text, kept at most half full and doubled when it
// fills, finds every atom in a few probes whatever the atom count.
//
// Invariants: a stored text never moves or changes; an atom's id stays
// valid for the life of the interpreter; nil is the first atom; the slot
// count is prime and at least 1.2 times the capacity (capped at
// max_slot_capacity), so every slot id fits 16 bits; the index holds every
// atom once and at least one empty entry per held one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/types.h"

namespace ops5 {

// The largest capacity whose slots all have 16-bit image ids: its slot
// count, 65521 (the largest prime below 65535), keeps clear of the
// image's "no atom", 0xffff; 54602 would need 65537 slots.  A larger /T
// sizes the index only.
constexpr int32_t max_slot_capacity = 54601;
// The longest atom: the image keeps an atom's length in one byte.
constexpr int max_atom_length = byte_max;
// The most atoms the index is sized for at the start, whatever /T asks:
// it grows on demand past it.
constexpr int32_t max_initial_atoms = 1 << 20;

struct symbol_atom {
  char* text = nullptr;  // in the string area, zero-terminated; null: no atom
  uint32_t hash = 0;     // text_hash of the text: the index's key
  uint8_t length = 0;
};

static_assert(max_atom_length <=
                  std::numeric_limits<decltype(symbol_atom::length)>::max(),
              "an atom's length is kept in its length byte");

struct symbols_state {
  int32_t symtab_size = 2000;  // slot capacity: /T, at most max_slot_capacity
  int32_t slot_count = 0;      // S: the ids 0..S-1 are slots
  int32_t step = 17;           // probe step (another one where 17 divides S)
  int32_t atom_count = 0;      // every atom held
  int32_t slot_atoms = 0;      // the atoms holding a slot id
  std::vector<symbol_atom> atoms;  // by id: the S slots, then ids S, S + 1...
  // The slots in probe order (position k is slot -17k mod S): each
  // position's link toward the next empty one, a position its own link
  // while empty, so a new atom finds its slot in amortized constant time
  // however long the run of full slots after its home.
  std::vector<int32_t> next_empty;
  std::vector<symbol_id> index;  // ids by text hash; no_symbol: empty
  // The modular inverse of -step, turning a slot into its position.
  int64_t position_factor = 0;
};

// Builds the empty table for a /T size (any positive number): the slots
// for min(size, max_slot_capacity) atoms, the index for up to
// max_initial_atoms of them.
void symbols_init(core_ctx& in, int32_t symtab_size);
// The slot count for a capacity: the smallest prime >= trunc(1.2 n).  Where
// it is 17 the probe step becomes 1, so every slot is still visited.
int32_t symbol_slot_count(int32_t symtab_size);
// The home slot of a text: its first ten bytes (eleven when odd) summed as
// 16-bit words, modulo the slot count.
uint32_t symbol_hash(const char* text, int length, int32_t slot_count);
// The index's hash of the whole text.
uint32_t text_hash(const char* text, int length);
// A slot's place in probe order: the walk from a home slot visits the
// places after the home's one by one, wrapping (0 to S - 1).
int32_t probe_position(const symbols_state& t, int32_t slot);
// length 0 to max_atom_length.
symbol_id intern_symbol(core_ctx& in, const char* text, int length);
symbol_id intern_symbol(core_ctx& in, const char* text);  // zero-terminated
symbol_id find_symbol(const core_ctx& in, const char* text, int length);
// Whether an atom has this id.
bool symbol_used(const core_ctx& in, symbol_id id);
const char* symbol_name(const core_ctx& in, symbol_id id);
int symbol_length(const core_ctx& in, symbol_id id);
int compare_symbols(const core_ctx& in, symbol_id a, symbol_id b);
// Writes the text with the pending right-justification; returns columns.
int print_symbol(core_ctx& in, FILE* stream, symbol_id id);
// Whether every atom holds a slot id, so that an image can name them all.
bool symbols_fit_slots(const core_ctx& in);
// The bytes the table itself takes (the texts are in the string area).
long symbols_bytes(const core_ctx& in);

// For the image reader, which places atoms at their saved slots: whether
// `slot` is a valid slot that is empty or already holds this text, and the
// store itself (nothing when the slot holds it already; counts a new atom).
bool symbol_fits(const core_ctx& in, int32_t slot, const char* text,
                 int length);
void store_symbol_at(core_ctx& in, int32_t slot, const char* text, int length);

}  // namespace ops5
