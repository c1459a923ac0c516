// Value cells: reference-counted typed values, and their one comparison.
//
// Invariants: a cell stored by a long-lived record (an element field, a
// compiled constant) holds one counted reference per holder; a cell whose
// count falls to 0 on release is freed at once, unless the sharing table
// still hands it out; cells made while running and never stored are swept
// after each firing.  nil, 1 and 0 are shared and never freed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/free_chain.h"
#include "core/types.h"

namespace ops5 {

struct list_cell;

struct value_cell {
  uint8_t tag;   // code::atom, code::flt, code::integer; 0 when free
  int32_t refs;  // 32 bits: nil is held by every unset field of every element
  union {
    symbol_id atom;
    int32_t ival;
    float fval;
    value_cell* next_free;
  };
};

struct values_state {
  free_chain<value_cell, &value_cell::next_free> free;
  value_cell* nil_cell = nullptr;
  value_cell* one_cell = nullptr;
  value_cell* zero_cell = nullptr;
  bool atom_sharing = false;
  std::vector<value_cell*> sharing;  // one slot per symbol slot
  list_cell* temporaries = nullptr;
};

// Interns nil, makes the shared integers, switches atom sharing on.
void values_init(core_ctx& in);
value_cell* new_cell(core_ctx& in);
value_cell* atom_cell(core_ctx& in, symbol_id id);
value_cell* int_cell(core_ctx& in, int32_t v);
value_cell* float_cell(core_ctx& in, double x);
inline void hold_cell(value_cell* c) {
  ++c->refs;
}
void release_cell(core_ctx& in, value_cell* c);
// Switches atom sharing off for good and drops its table.
void end_atom_sharing(core_ctx& in);
void sweep_temporaries(core_ctx& in);
// Whether a and b stand in the relation `code` (code::eq to
// code::same_type).
bool o_const_comp(core_ctx& in, token_code code, const value_cell* a,
                  const value_cell* b);
float float_value(core_ctx& in, const value_cell* c);
// The integer, or a float truncated toward zero; a float beyond the 32-bit
// range is the run-time error "fora do limite" (and 0).
int32_t int_value(core_ctx& in, const value_cell* c);
symbol_id atom_value(core_ctx& in, const value_cell* c);
inline bool is_atom(const value_cell* c) {
  return c && c->tag == code::atom;
}
inline bool is_number(const value_cell* c) {
  return c && (c->tag == code::integer || c->tag == code::flt);
}
int print_value(core_ctx& in, FILE* stream, const value_cell* c);
// A value as print_value writes it, as text and without the output's
// column or justification (for listings built as strings).
std::string value_text(const core_ctx& in, const value_cell* c);

// o_const_comp with the frequent cases inline: two atoms under = or <>,
// two integers under any order.
inline bool compare_values(core_ctx& in, token_code code, const value_cell* a,
                           const value_cell* b) {
  if (a->tag == b->tag && code >= code::eq && code <= code::ge) {
    if (a->tag == code::atom && code <= code::ne)
      return (a->atom == b->atom) == (code == code::eq);
    if (a->tag == code::integer) {
      switch (code) {
        case code::eq:
          return a->ival == b->ival;
        case code::ne:
          return a->ival != b->ival;
        case code::lt:
          return a->ival < b->ival;
        case code::le:
          return a->ival <= b->ival;
        case code::gt:
          return a->ival > b->ival;
        default:
          return a->ival >= b->ival;
      }
    }
  }
  return o_const_comp(in, code, a, b);
}

// A hash that agrees with the = of o_const_comp: values that compare
// equal hash alike (an integer as the float it is compared as against a
// float; -0 as 0).
inline uint32_t value_hash(const value_cell* c) {
  if (c->tag == code::atom)
    return 0x61c88647U ^ (static_cast<uint32_t>(c->atom) * 0x9e3779b1U);
  float f = c->tag == code::integer ? static_cast<float>(c->ival) : c->fval;
  if (f == 0) f = 0;
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

}  // namespace ops5
