// Condition-element parser: the left-hand side of a production, into
// condition code.
//
// Each parse step is entered on the first token of its construct and
// leaves the token after it current.  The first error ends the parse;
// the p form then gives back the draft's references and the variable
// records made before it (discard_condition_code, discard_var_list).
//
// Variable rule: a variable's binding occurrence is its first occurrence
// in a positive element; a variable seen only in negated elements has
// ce 0 (var_kind::bound) and is refused at the end with variable_in_negation.
#include "compiler/lhs.h"

#include <cmath>

#include "compiler/context.h"
#include "compiler/decls.h"
#include "compiler/patterns.h"
#include "compiler/vars.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "core/values.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

// Recursive descent over the reader's single current token, building the tree that build_net later
// walks. parse_lhs loops over the condition elements, parse_ce_pattern splits one into items, and
// parse_item fixes a position whose tests come from parse_tests and parse_term. The element number
// n is handed down through all of them, with 0 standing for a negated element, and decides how
// variables are recorded. The vars list collects variables used in patterns, evars those naming
// whole elements. A null from a parse step means failure and is passed straight up.
const current_token& tok(const compiler_ctx& in) {
  return in.reader.tok;
}

// Depends on the predicate codes being contiguous from eq to same_type; a code inserted between
// them would count as a predicate.
bool is_predicate(token_code c) {
  return c >= code::eq && c <= code::same_type;
}

// Must agree with what parse_term and parse_operand accept, since the loops use it to decide
// whether another term follows.
bool starts_term(token_code c) {
  return c == code::disj_open || is_predicate(c) || c == code::slash2 ||
         c == code::variable || c == code::atom || c == code::integer ||
         c == code::flt;
}

bool starts_item(token_code c) {
  return c == code::caret || c == code::lbrace || starts_term(c);
}

// Narrower than an operand: variables and `//` words are not allowed inside a disjunction.
bool is_constant_token(token_code c) {
  return c == code::atom || c == code::integer || c == code::flt;
}

// The variable record of an occurrence at position p of element n (n = 0
// inside a negated element).
var_def* variable_occurrence(compiler_ctx& in, list_cell** vars, int n, int p) {
  symbol_id name = intern_token(in);
  var_kind kind = p == 0 ? var_kind::element : var_kind::field;
  // One record per name serves the whole production, so occurrences in different elements point to
  // the same var_def.
  var_def* v = find_by_key(name, *vars);
  if (!v) {
    v = n ? new_var_def(in, name, kind, static_cast<uint8_t>(n),
                        static_cast<uint8_t>(p))
          : new_var_def(in, name, var_kind::bound, 0, 0);
    *vars = append_ptr(in, *vars, v);
  } else if (v->ce == 0 && n != 0) {
    // The record was made inside a negated element and is now bound by its first positive use. In
    // `(a ^x 1) - (b ^y <v>) (c ^z <v>)`, <v> starts with ce 0 and gets ce 2 here, as negated
    // elements are not numbered.
    v->ce = static_cast<uint8_t>(n);
    v->field = static_cast<uint8_t>(p);
    v->kind = kind;
    v->matched_kind = kind;
  }
  return v;
}

// The test of one operand under `pred`.
bool parse_operand(compiler_ctx& in, condition_code_draft& d, list_cell** vars,
                   int n, int p, token_code pred, cond_test& out) {
  switch (tok(in).code) {
    case code::slash2:
      read_literal_word(in);
      out = d.constant(pred, atom_cell(in, intern_symbol(in, tok(in).text)));
      break;
    case code::variable:
      out = variable_test(pred, variable_occurrence(in, vars, n, p));
      break;
    case code::atom:
    case code::integer:
    case code::flt:
      out = d.constant(pred, token_constant(in));
      break;
    default:
      report_error_token(in, err::bad_item);
      return false;
  }
  next_token(in);
  return true;
}

bool parse_term(compiler_ctx& in, condition_code_draft& d, list_cell** vars,
                int n, int p, std::vector<cond_test>& tests) {
  if (tok(in).code == code::disj_open) {
    next_token(in);
    std::vector<value_cell*> consts;
    while (is_constant_token(tok(in).code)) {
      // Held while the list is read, given back once the draft holds them.
      value_cell* v = token_constant(in);
      hold_cell(v);
      consts.push_back(v);
      next_token(in);
    }
    const bool closed = expect_token(in, code::disj_close);
    record_list<value_cell*> run{};
    if (closed) run = d.add(consts);
    for (value_cell* v : consts) release_cell(in, v);
    if (!closed) return false;
    next_token(in);
    tests.push_back(disjunction_test(run));
    return true;
  }
  token_code pred = code::eq;
  if (is_predicate(tok(in).code)) {
    pred = tok(in).code;
    next_token(in);
  }
  cond_test t{};
  if (!parse_operand(in, d, vars, n, p, pred, t)) return false;
  tests.push_back(t);
  return true;
}

// The tests of one position: one, or a conjunction's.
bool parse_tests(compiler_ctx& in, condition_code_draft& d, list_cell** vars,
                 int n, int p, std::vector<cond_test>& tests) {
  if (tok(in).code != code::lbrace) return parse_term(in, d, vars, n, p, tests);
  next_token(in);
  while (starts_term(tok(in).code))
    if (!parse_term(in, d, vars, n, p, tests)) return false;
  if (!expect_token(in, code::rbrace)) return false;
  next_token(in);
  if (tests.empty()) {
    in.prods.refusal = "conjuncao vazia";
    return false;
  }
  return true;
}

// One item; `counter` is the position of a value written without `^`.
bool parse_item(compiler_ctx& in, condition_code_draft& d, list_cell** vars,
                int n, int& counter, std::vector<cond_field>& fields) {
  int pos = counter;
  attr_def* attr = nullptr;
  if (tok(in).code == code::caret) {
    next_token(in);
    pos = read_caret_position(in, &attr);
    if (pos < 0) return false;
    next_token(in);
  } else if (pos > code::next_field) {
    report_error_token(in, err::out_of_range);
    return false;
  }
  std::vector<cond_test> tests;
  if (!parse_tests(in, d, vars, n, pos, tests)) return false;
  counter = pos + 1;
  fields.push_back(cond_field{static_cast<uint8_t>(pos), attr, d.add(tests)});
  return true;
}

// A pattern: its fields.
bool parse_ce_pattern(compiler_ctx& in, condition_code_draft& d,
                      list_cell** vars, int n, record_list<cond_field>& out) {
  if (!expect_token(in, code::lparen)) return false;
  next_token(in);
  std::vector<cond_field> fields;
  int counter = 0;
  if (tok(in).code == code::atom) {
    symbol_id id = intern_token(in);
    if (find_class(in, id)) {
      const cond_test test = d.constant(code::eq, token_constant(in));
      fields.push_back(cond_field{code::class_field, nullptr,
                                  d.add(std::span<const cond_test>(&test, 1))});
      counter = 1;
      next_token(in);
    }
  }
  while (starts_item(tok(in).code))
    if (!parse_item(in, d, vars, n, counter, fields)) return false;
  if (!expect_token(in, code::rparen)) return false;
  next_token(in);
  if (fields.empty()) {
    in.prods.refusal = "condicao vazia";
    return false;
  }
  out = d.add(fields);
  return true;
}

bool parse_positive(compiler_ctx& in, condition_code_draft& d, list_cell** vars,
                    list_cell** evars, int n) {
  record_list<cond_field> fields{};
  if (tok(in).code != code::lbrace) {
    if (!parse_ce_pattern(in, d, vars, n, fields)) return false;
    d.elements.push_back(condition_element{ce_kind::positive, fields});
    return true;
  }
  next_token(in);
  auto element_variable = [&]() -> bool {
    symbol_id name = intern_token(in);
    if (find_by_key(name, *evars)) {
      report_error_token(in, err::repeated_variable);
      return false;
    }
    *evars = append_ptr(
        in, *evars,
        new_var_def(in, name, var_kind::element, static_cast<uint8_t>(n), 0));
    next_token(in);
    return true;
  };
  if (tok(in).code == code::variable) {
    if (!element_variable()) return false;
    if (!parse_ce_pattern(in, d, vars, n, fields)) return false;
  } else {
    if (!parse_ce_pattern(in, d, vars, n, fields)) return false;
    if (!expect_token(in, code::variable) || !element_variable()) return false;
  }
  if (!expect_token(in, code::rbrace)) return false;
  next_token(in);
  d.elements.push_back(condition_element{ce_kind::positive, fields});
  return true;
}

}  // namespace

bool parse_lhs(compiler_ctx& in, list_cell** vars, list_cell** evars,
               condition_code_draft& out) {
  *vars = nullptr;
  *evars = nullptr;
  if (tok(in).code != code::lparen && tok(in).code != code::lbrace) {
    // The first element must be positive: it is the one every token
    // starts from.
    token_code c = tok(in).code;
    if (c == code::minus)
      in.prods.refusal = "primeira condicao negativa";
    else if (c == code::arrow)
      in.prods.refusal = "sem condicoes";
    else
      in.prods.refusal =
          std::string("item antes da primeira condicao: ") + tok(in).text;
    return false;
  }
  int positives = 0;
  for (;;) {
    token_code c = tok(in).code;
    if (c == code::lparen || c == code::lbrace) {
      // A match holds one element per positive condition element, counted
      // in a byte by the matcher and the image: a production that would
      // need more is refused here, never stopped while it runs.
      if (++positives > max_elements) {
        report_error(in, err::lhs_error, "mais de 255 condicoes positivas");
        return false;
      }
      if (!parse_positive(in, out, vars, evars, positives)) return false;
    } else if (c == code::minus) {
      next_token(in);
      record_list<cond_field> fields{};
      if (!parse_ce_pattern(in, out, vars, 0, fields)) return false;
      out.elements.push_back(condition_element{ce_kind::negated, fields});
    } else {
      break;
    }
  }
  for (list_cell* l = *vars; l; l = l->next) {
    const var_def* v = static_cast<const var_def*>(l->p);
    if (v->ce == 0) {
      report_error(in, err::variable_in_negation, symbol_name(in, v->name));
      return false;
    }
  }
  return true;
}

}  // namespace ops5
