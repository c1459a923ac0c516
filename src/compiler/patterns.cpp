// Patterns: the pieces every parser shares (the position after '^', a
// constant) and the working-memory patterns of the top-level make and
// ppwm.
//
// A working-memory pattern is the run of its fields, each holding one
// counted reference to its value until the pattern goes.
#include "compiler/patterns.h"

#include <cmath>

#include "compiler/context.h"
#include "compiler/decls.h"
#include "core/symbols.h"
#include "core/values.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

const current_token& tok(const compiler_ctx& in) {
  return in.reader.tok;
}

}  // namespace

value_cell* token_constant(compiler_ctx& in) {
  switch (tok(in).code) {
    case code::integer:
      return int_cell(in, tok(in).ivalue);
    case code::flt:
      return float_cell(in, tok(in).fvalue);
    default:
      return atom_cell(in, intern_token(in));
  }
}

int read_caret_position(compiler_ctx& in, attr_def** attr) {
  const current_token& t = in.reader.tok;
  int pos = -1;
  *attr = nullptr;
  switch (t.code) {
    case code::atom:
      *attr = find_attr(in, intern_token(in));
      if (!*attr) {
        report_error_token(in, err::no_such_attribute);
        return -1;
      }
      pos = (*attr)->index;
      // An unnumbered attribute would name the class-name field.
      if (pos == 0) {
        report_error_token(in, err::out_of_range);
        return -1;
      }
      break;
    case code::integer:
      pos = t.ivalue;
      break;
    case code::flt: {
      float f = std::trunc(t.fvalue);
      pos = f >= -1.0f && f <= 1000.0f ? static_cast<int>(f) : -1;
      break;
    }
    default:
      report_error_token(in, err::not_atom_or_number);
      return -1;
  }
  if (pos < 0 || pos > code::next_field) {
    report_error_token(in, err::out_of_range);
    return -1;
  }
  return pos;
}

value_cell* parse_constant_value(compiler_ctx& in) {
  token_code c = tok(in).code;
  if (c != code::atom && c != code::integer && c != code::flt) {
    report_error_token(in, err::not_atom_or_number);
    return nullptr;
  }
  value_cell* v = token_constant(in);
  next_token(in);
  return v;
}

wm_pattern::~wm_pattern() {
  for (const pattern_field& f : fields_) release_cell(in_, f.value);
}

void wm_pattern::add(int designator, value_cell* v) {
  hold_cell(v);
  fields_.push_back({static_cast<uint8_t>(designator), v});
}

namespace {

// One field of a pattern.
bool parse_field(compiler_ctx& in, wm_pattern& out) {
  int designator = code::next_field;
  if (tok(in).code == code::caret) {
    next_token(in);
    attr_def* attr = nullptr;
    designator = read_caret_position(in, &attr);
    if (designator < 0) return false;
    next_token(in);
  }
  value_cell* v = parse_constant_value(in);
  if (!v) return false;
  out.add(designator, v);
  return true;
}

}  // namespace

bool parse_wm_pattern(compiler_ctx& in, wm_pattern& out) {
  if (tok(in).code == code::atom) {
    symbol_id id = intern_token(in);
    if (find_class(in, id)) {
      out.add(0, atom_cell(in, id));
      next_token(in);
    }
  }
  while (tok(in).code != code::rparen && tok(in).code != code::eof)
    if (!parse_field(in, out)) return false;
  return true;
}

}  // namespace ops5
