// Patterns: the pieces every parser shares (the position after '^', a
// constant) and the working-memory patterns of the top-level make and
// ppwm.
//
// A working-memory pattern is a chain (by right) of element cells whose
// kind is the field designator and whose left child is a constant cell
// holding one counted reference to its value; free_pattern gives both
// back.
#include "compiler/patterns.h"

#include <cmath>

#include "compiler/context.h"
#include "compiler/decls.h"
#include "compiler/tree.h"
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

tree_cell* element_cell(compiler_ctx& in, uint8_t designator,
                        tree_cell* constant) {
  tree_cell* e = new_tree_cell(in, designator, nullptr);
  set_left(e, constant);
  return e;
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

tree_cell* constant_from_token(compiler_ctx& in) {
  value_cell* v = token_constant(in);
  hold_cell(v);
  return new_tree_cell(in, code::constant, v);
}

tree_cell* constant_atom(compiler_ctx& in, const char* text) {
  value_cell* v = atom_cell(in, intern_symbol(in, text));
  hold_cell(v);
  return new_tree_cell(in, code::constant, v);
}

tree_cell* pattern_field(compiler_ctx& in, int designator, value_cell* v) {
  hold_cell(v);
  return element_cell(in, static_cast<uint8_t>(designator),
                      new_tree_cell(in, code::constant, v));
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

tree_cell* parse_constant(compiler_ctx& in) {
  value_cell* v = parse_constant_value(in);
  if (!v) return nullptr;
  hold_cell(v);
  return new_tree_cell(in, code::constant, v);
}

tree_cell* parse_field(compiler_ctx& in) {
  int designator = code::next_field;
  if (tok(in).code == code::caret) {
    next_token(in);
    attr_def* attr = nullptr;
    designator = read_caret_position(in, &attr);
    if (designator < 0) return nullptr;
    next_token(in);
  }
  tree_cell* c = parse_constant(in);
  if (!c) return nullptr;
  return element_cell(in, static_cast<uint8_t>(designator), c);
}

tree_cell* parse_wm_pattern(compiler_ctx& in) {
  tree_cell* list = nullptr;
  tree_cell* last = nullptr;  // appended to at once: a pattern may be long
  if (tok(in).code == code::atom) {
    symbol_id id = intern_token(in);
    if (find_class(in, id)) {
      value_cell* v = atom_cell(in, id);
      hold_cell(v);
      list = last = element_cell(in, 0, new_tree_cell(in, code::constant, v));
      next_token(in);
    }
  }
  while (tok(in).code != code::rparen && tok(in).code != code::eof) {
    tree_cell* e = parse_field(in);
    if (!e) {
      free_pattern(in, list);
      return nullptr;
    }
    if (last)
      set_right(last, e);
    else
      list = e;
    last = e;
  }
  return list;
}

void free_pattern(compiler_ctx& in, tree_cell* pattern) {
  for (tree_cell* e = pattern; e; e = tc_right(e)) {
    tree_cell* c = tc_left(e);
    value_cell* v = c ? tc_value_as<value_cell>(c) : nullptr;
    if (v) release_cell(in, v);
  }
  if (pattern) release_tree(in, pattern);
}

}  // namespace ops5
