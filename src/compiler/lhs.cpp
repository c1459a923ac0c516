// Condition-element parser: the left-hand side of a production.
//
// Each parse step is entered on the first token of its construct and
// leaves the token after it current.  The first error ends the parse;
// the p form then gives back the cells and variable records made before
// it (parse_cells, discard_var_list).
//
// Variable rule: a variable's binding occurrence is its first occurrence
// in a positive element; a variable seen only in negated elements has
// ce 0 (var_kind::bound) and is refused at the end with variable_in_negation.
#include "compiler/lhs.h"

#include <cmath>

#include "compiler/context.h"
#include "compiler/decls.h"
#include "compiler/patterns.h"
#include "compiler/tree.h"
#include "compiler/vars.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

const current_token& tok(const compiler_ctx& in) {
  return in.reader.tok;
}

bool is_predicate(token_code c) {
  return c >= code::eq && c <= code::same_type;
}

bool starts_term(token_code c) {
  return c == code::disj_open || is_predicate(c) || c == code::slash2 ||
         c == code::variable || c == code::atom || c == code::integer ||
         c == code::flt;
}

bool starts_item(token_code c) {
  return c == code::caret || c == code::lbrace || starts_term(c);
}

bool is_constant_token(token_code c) {
  return c == code::atom || c == code::integer || c == code::flt;
}

// The variable record of an occurrence at position p of element n (n = 0
// inside a negated element).
var_def* variable_occurrence(compiler_ctx& in, list_cell** vars, int n, int p) {
  symbol_id name = intern_token(in);
  var_kind kind = p == 0 ? var_kind::element : var_kind::field;
  var_def* v = find_by_key(name, *vars);
  if (!v) {
    v = n ? new_var_def(in, name, kind, static_cast<uint8_t>(n),
                        static_cast<uint8_t>(p))
          : new_var_def(in, name, var_kind::bound, 0, 0);
    *vars = append_ptr(in, *vars, v);
  } else if (v->ce == 0 && n != 0) {
    v->ce = static_cast<uint8_t>(n);
    v->field = static_cast<uint8_t>(p);
    v->kind = kind;
    v->matched_kind = kind;
  }
  return v;
}

tree_cell* parse_operand(compiler_ctx& in, list_cell** vars, int n, int p) {
  tree_cell* c = nullptr;
  switch (tok(in).code) {
    case code::slash2:
      read_literal_word(in);
      c = constant_atom(in, tok(in).text);
      break;
    case code::variable:
      c = new_tree_cell(in, code::variable,
                        variable_occurrence(in, vars, n, p));
      break;
    case code::atom:
    case code::integer:
    case code::flt:
      c = constant_from_token(in);
      break;
    default:
      report_error_token(in, err::bad_item);
      return nullptr;
  }
  next_token(in);
  return c;
}

tree_cell* parse_term(compiler_ctx& in, list_cell** vars, int n, int p) {
  if (tok(in).code == code::disj_open) {
    next_token(in);
    tree_chain consts;
    while (is_constant_token(tok(in).code)) {
      consts.add(constant_from_token(in));
      next_token(in);
    }
    if (!expect_token(in, code::disj_close)) return nullptr;
    next_token(in);
    return set_left(new_tree_cell(in, code::disj_open, nullptr), consts.head);
  }
  token_code pred = code::eq;
  if (is_predicate(tok(in).code)) {
    pred = tok(in).code;
    next_token(in);
  }
  tree_cell* operand = parse_operand(in, vars, n, p);
  if (!operand) return nullptr;
  return set_left(new_tree_cell(in, pred, nullptr), operand);
}

// The chain of test cells for one position.
tree_cell* parse_tests(compiler_ctx& in, list_cell** vars, int n, int p) {
  if (tok(in).code != code::lbrace) return parse_term(in, vars, n, p);
  next_token(in);
  tree_chain tests;
  while (starts_term(tok(in).code)) {
    tree_cell* t = parse_term(in, vars, n, p);
    if (!t) return nullptr;
    tests.add(t);
  }
  if (!expect_token(in, code::rbrace)) return nullptr;
  next_token(in);
  if (!tests.head) in.prods.refusal = "conjuncao vazia";
  return tests.head;
}

// One item; `counter` is the position of a value written without `^`.
tree_cell* parse_item(compiler_ctx& in, list_cell** vars, int n, int& counter) {
  int pos = counter;
  attr_def* attr = nullptr;
  if (tok(in).code == code::caret) {
    next_token(in);
    pos = read_caret_position(in, &attr);
    if (pos < 0) return nullptr;
    next_token(in);
  } else if (pos > code::next_field) {
    report_error_token(in, err::out_of_range);
    return nullptr;
  }
  tree_cell* tests = parse_tests(in, vars, n, pos);
  if (!tests) return nullptr;
  counter = pos + 1;
  tree_cell* field = new_tree_cell(in, static_cast<uint8_t>(pos), attr);
  return set_left(field, tests);
}

// A pattern: the chain of field cells.
tree_cell* parse_ce_pattern(compiler_ctx& in, list_cell** vars, int n) {
  if (!expect_token(in, code::lparen)) return nullptr;
  next_token(in);
  tree_chain fields;
  int counter = 0;
  if (tok(in).code == code::atom) {
    symbol_id id = intern_token(in);
    if (find_class(in, id)) {
      tree_cell* test = set_left(new_tree_cell(in, code::eq, nullptr),
                                 constant_from_token(in));
      fields.add(set_left(new_tree_cell(in, 0, nullptr), test));
      counter = 1;
      next_token(in);
    }
  }
  while (starts_item(tok(in).code)) {
    tree_cell* f = parse_item(in, vars, n, counter);
    if (!f) return nullptr;
    fields.add(f);
  }
  if (!expect_token(in, code::rparen)) return nullptr;
  next_token(in);
  if (!fields.head) in.prods.refusal = "condicao vazia";
  return fields.head;
}

tree_cell* parse_positive(compiler_ctx& in, list_cell** vars, list_cell** evars,
                          int n) {
  if (tok(in).code != code::lbrace) {
    tree_cell* fields = parse_ce_pattern(in, vars, n);
    if (!fields) return nullptr;
    return set_left(new_tree_cell(in, code::plus, nullptr), fields);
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
  tree_cell* fields = nullptr;
  if (tok(in).code == code::variable) {
    if (!element_variable()) return nullptr;
    if (!(fields = parse_ce_pattern(in, vars, n))) return nullptr;
  } else {
    if (!(fields = parse_ce_pattern(in, vars, n))) return nullptr;
    if (!expect_token(in, code::variable) || !element_variable())
      return nullptr;
  }
  if (!expect_token(in, code::rbrace)) return nullptr;
  next_token(in);
  return set_left(new_tree_cell(in, code::plus, nullptr), fields);
}

}  // namespace

tree_cell* parse_lhs(compiler_ctx& in, list_cell** vars, list_cell** evars) {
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
    return nullptr;
  }
  tree_chain lhs;
  int positives = 0;
  for (;;) {
    token_code c = tok(in).code;
    tree_cell* ce = nullptr;
    if (c == code::lparen || c == code::lbrace) {
      // A match holds one element per positive condition element, counted
      // in a byte by the matcher and the image: a production that would
      // need more is refused here, never stopped while it runs.
      if (++positives > max_elements) {
        report_error(in, err::lhs_error, "mais de 255 condicoes positivas");
        return nullptr;
      }
      ce = parse_positive(in, vars, evars, positives);
    } else if (c == code::minus) {
      next_token(in);
      tree_cell* fields = parse_ce_pattern(in, vars, 0);
      if (fields)
        ce = set_left(new_tree_cell(in, code::minus, nullptr), fields);
    } else {
      break;
    }
    if (!ce) return nullptr;
    lhs.add(ce);
  }
  for (list_cell* l = *vars; l; l = l->next) {
    const var_def* v = static_cast<const var_def*>(l->p);
    if (v->ce == 0) {
      report_error(in, err::variable_in_negation, symbol_name(in, v->name));
      return nullptr;
    }
  }
  return lhs.head;
}

}  // namespace ops5
