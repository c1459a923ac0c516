// Value cells: constructors, recycling, comparison, accessors and printing.
#include "core/values.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "core/area.h"
#include "core/context.h"
#include "core/lists.h"
#include "core/output.h"
#include "core/poison.h"
#include "core/symbols.h"

namespace ops5 {

namespace {

value_cell* shared_cell(value_cell* c) {
  c->refs = 1;  // held by the interpreter itself: never freed
  return c;
}

void free_cell(values_state& v, value_cell* c) {
  scribble(c, sizeof *c);
  c->tag = 0;
  v.free.give(c);
  poison_region(c, sizeof *c);
}

// A cell already back on the free list (a sweep meets a cell freed and
// made again in one firing twice).
bool is_free(const value_cell* c) {
  return is_poisoned(c) || c->tag == 0;
}

template <class T>
bool compare_as(token_code code, T a, T b) {
  switch (code) {
    case code::eq:
      return a == b;
    case code::ne:
      return a != b;
    case code::lt:
      return a < b;
    case code::le:
      return a <= b;
    case code::gt:
      return a > b;
    case code::ge:
      return a >= b;
    default:
      return true;  // same_type: both numbers
  }
}

}  // namespace

void values_init(core_ctx& in) {
  values_state& v = in.values;
  v.sharing.assign(in.symbols.slot_count, nullptr);
  v.atom_sharing = true;
  // nil is interned here, so it is the first atom of the table.
  v.nil_cell = shared_cell(atom_cell(in, intern_symbol(in, "nil", 3)));
  v.one_cell = new_cell(in);
  v.one_cell->tag = code::integer;
  v.one_cell->ival = 1;
  shared_cell(v.one_cell);
  v.zero_cell = new_cell(in);
  v.zero_cell->tag = code::integer;
  v.zero_cell->ival = 0;
  shared_cell(v.zero_cell);
}

value_cell* new_cell(core_ctx& in) {
  values_state& v = in.values;
  value_cell* c = v.free.take();
  if (!c) c = static_cast<value_cell*>(area_alloc(in, sizeof(value_cell)));
  c->tag = 0;
  c->refs = 0;
  std::memset(&c->fval, 0, sizeof c->fval);
  if (in.eval.running) v.temporaries = prepend_ptr(in, v.temporaries, c);
  return c;
}

value_cell* atom_cell(core_ctx& in, symbol_id id) {
  values_state& v = in.values;
  if (v.atom_sharing && id < v.sharing.size() && v.sharing[id]) {
    assert(!is_free(v.sharing[id]));
    return v.sharing[id];
  }
  value_cell* c = new_cell(in);
  c->tag = code::atom;
  c->atom = id;
  if (v.atom_sharing && id < v.sharing.size()) v.sharing[id] = c;
  return c;
}

value_cell* int_cell(core_ctx& in, int32_t x) {
  if (x == 1) return in.values.one_cell;
  if (x == 0) return in.values.zero_cell;
  value_cell* c = new_cell(in);
  c->tag = code::integer;
  c->ival = x;
  return c;
}

value_cell* float_cell(core_ctx& in, double x) {
  value_cell* c = new_cell(in);
  c->tag = code::flt;
  c->fval = static_cast<float>(x);
  return c;
}

void release_cell(core_ctx& in, value_cell* c) {
  if (!c || c->tag == 0) return;  // never free a cell twice
  values_state& v = in.values;
  if (--c->refs > 0) return;
  if (c == v.nil_cell || c == v.one_cell || c == v.zero_cell) {
    c->refs = 0;  // an unbalanced release must not free a shared cell
    return;
  }
  // While atoms are shared the table still hands this cell out.
  if (v.atom_sharing && c->tag == code::atom && c->atom < v.sharing.size() &&
      v.sharing[c->atom] == c)
    return;
  free_cell(v, c);
}

void end_atom_sharing(core_ctx& in) {
  values_state& v = in.values;
  v.atom_sharing = false;
  std::vector<value_cell*>().swap(v.sharing);
}

void sweep_temporaries(core_ctx& in) {
  values_state& v = in.values;
  for (list_cell* l = v.temporaries; l; l = l->next) {
    auto* c = static_cast<value_cell*>(l->p);
    // A cell freed and made again in one firing is listed twice; it is
    // free after the first visit.
    if (is_free(c) || c->refs != 0) continue;
    // A shared atom made during a firing belongs to the sharing table.
    if (v.atom_sharing && c->tag == code::atom && c->atom < v.sharing.size() &&
        v.sharing[c->atom] == c)
      continue;
    free_cell(v, c);
  }
  free_list(in, v.temporaries);
  v.temporaries = nullptr;
}

bool o_const_comp(core_ctx& in, token_code code, const value_cell* a,
                  const value_cell* b) {
  if (code < code::eq || code > code::same_type)
    fatal(in, ">>> erro interno: o_const_comp\n", 1);
  bool a_atom = a->tag == code::atom, b_atom = b->tag == code::atom;
  if (a_atom && b_atom) {
    switch (code) {
      case code::eq:
        return a->atom == b->atom;
      case code::ne:
        return a->atom != b->atom;
      case code::same_type:
        return true;
      default:
        return false;  // atoms have no order
    }
  }
  if (a_atom || b_atom) return code == code::ne;
  if (a->tag == code::integer && b->tag == code::integer)
    return compare_as<int32_t>(code, a->ival, b->ival);
  // In double precision both an integer and a float are exact, so a wide
  // integer is not rounded to the float's 24 bits before the comparison.
  double x = a->tag == code::integer ? static_cast<double>(a->ival)
                                     : static_cast<double>(a->fval);
  double y = b->tag == code::integer ? static_cast<double>(b->ival)
                                     : static_cast<double>(b->fval);
  return compare_as<double>(code, x, y);
}

float float_value(core_ctx& in, const value_cell* c) {
  if (c->tag == code::flt) return c->fval;
  if (c->tag == code::integer) return static_cast<float>(c->ival);
  run_error(in, "esperado numero");
  return 0;
}

int32_t int_value(core_ctx& in, const value_cell* c) {
  if (c->tag == code::integer) return c->ival;
  if (c->tag == code::flt) {
    double d = std::trunc(static_cast<double>(c->fval));
    if (!(d > -2147483649.0 && d < 2147483648.0)) {  // NaN too
      run_error(in, "fora do limite");
      return 0;
    }
    return static_cast<int32_t>(d);
  }
  run_error(in, "esperado numero");
  return 0;
}

symbol_id atom_value(core_ctx& in, const value_cell* c) {
  if (c->tag == code::atom) return c->atom;
  run_error(in, "esperado atomo");
  return 0;
}

int print_value(core_ctx& in, FILE* stream, const value_cell* c) {
  if (c->tag == 0) {
    fputs("#", stream);
    return 1;
  }
  if (c->tag == code::atom) return print_symbol(in, stream, c->atom);
  char text[64];
  if (c->tag == code::integer)
    snprintf(text, sizeof text, "%d", c->ival);
  else
    snprintf(text, sizeof text, "%g", static_cast<double>(c->fval));
  int w = static_cast<int>(std::strlen(text));
  int width = w;
  if (in.out.justify_width != 0 && in.out.justify_width > w) {
    width = in.out.justify_width;
    fprintf(stream, "%*s", width - w, "");
  }
  fputs(text, stream);
  advance_column(in.out, width);
  in.out.justify_width = 0;
  return width;
}

std::string value_text(const core_ctx& in, const value_cell* c) {
  if (!c || c->tag == 0) return "#";
  if (c->tag == code::atom)
    return std::string(symbol_name(in, c->atom),
                       static_cast<size_t>(symbol_length(in, c->atom)));
  char text[64];
  if (c->tag == code::integer)
    snprintf(text, sizeof text, "%d", c->ival);
  else
    snprintf(text, sizeof text, "%g", static_cast<double>(c->fval));
  return text;
}

}  // namespace ops5
