// Action parser: the right-hand side of a production.
//
// Each parse step is entered on the first token of its construct and
// leaves the token after it current.  Variables resolve to the
// production's var_defs: values and positions through the variable list,
// designators through the element-variable list.  A variable first bound
// by bind or cbind gets a kind-3 record appended to its list.
#include "compiler/rhs.h"

#include <cmath>

#include "compiler/context.h"
#include "compiler/decls.h"
#include "compiler/external.h"
#include "compiler/patterns.h"
#include "compiler/stream_words.h"
#include "compiler/tree.h"
#include "compiler/vars.h"
#include "core/lists.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/keywords.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

// Bounds on one compute expression: every later walk of its tree (copy,
// listing, evaluation) recurses along it.
constexpr int max_nesting = 100;     // parentheses
constexpr int max_operators = 1000;  // operator cells

struct rhs_parser {
  compiler_ctx& in;
  list_cell** vars;
  list_cell** evars;
  list_cell* bound = nullptr;  // var_defs bound by an earlier bind here
  int depth = 0;               // parentheses open inside a compute
  int operators = 0;           // operator cells of the current compute

  const current_token& tok() const { return in.reader.tok; }
  token_code code() const { return in.reader.tok.code; }
  symbol_id tok_symbol() { return intern_token(in); }
  tree_cell* cell(uint8_t kind, void* value = nullptr) {
    return new_tree_cell(in, kind, value);
  }
  // Reports an error with the current token and yields no tree.
  tree_cell* refuse(err error) {
    report_error_token(in, error);
    return nullptr;
  }

  // A variable of the variable list; undefined_variable when unknown.
  tree_cell* known_variable() {
    var_def* v = find_by_key(tok_symbol(), *vars);
    if (!v) {
      report_error_token(in, err::undefined_variable);
      return nullptr;
    }
    next_token(in);
    return cell(code::variable, v);
  }

  tree_cell* constant() {
    tree_cell* c = constant_from_token(in);
    next_token(in);
    return c;
  }

  // A variable, constant or `//` word; functions only when allowed.
  tree_cell* value(bool functions) {
    switch (code()) {
      case code::lparen:
        if (!functions) break;
        return function();
      case code::slash2: {
        read_literal_word(in);
        tree_cell* c = constant_atom(in, tok().text);
        next_token(in);
        return c;
      }
      case code::variable:
        return known_variable();
      case code::atom:
      case code::integer:
      case code::flt:
        return constant();
      default:
        break;
    }
    report_error_token(in, err::bad_item);
    return nullptr;
  }
  tree_cell* simple_value() { return value(false); }

  // Values up to `)`, chained by right.  `ok` is false after an error.
  tree_cell* values(bool functions, bool& ok) {
    tree_chain chain;
    ok = true;
    while (code() != code::rparen) {
      tree_cell* v = value(functions);
      if (!v) {
        ok = false;
        return nullptr;
      }
      chain.add(v);
    }
    return chain.head;
  }

  // An element variable (or cbind variable) or a number.  A substr source
  // may also be a variable bound by an earlier bind of this side.
  tree_cell* designator(bool bind_vector) {
    if (code() == code::variable) {
      symbol_id name = tok_symbol();
      var_def* v = find_by_key(name, *evars);
      if (!v && bind_vector) v = find_by_key(name, bound);
      if (!v) {
        report_error_token(in, err::undefined_variable);
        return nullptr;
      }
      next_token(in);
      return cell(code::variable, v);
    }
    if (code() == code::integer || code() == code::flt) return constant();
    report_error_token(in, err::bad_item);
    return nullptr;
  }

  // Expressions of compute.
  tree_cell* factor() {
    switch (code()) {
      case code::lparen: {
        if (depth >= max_nesting) break;
        ++depth;
        next_token(in);
        tree_cell* s = sum();
        --depth;
        if (!s || !expect_token(in, code::rparen)) return nullptr;
        next_token(in);
        return s;
      }
      case code::integer:
      case code::flt:
        return constant();
      case code::variable:
        if (var_def* v = find_by_key(tok_symbol(), *vars)) {
          next_token(in);
          return cell(code::variable, v);
        }
        report_error_token(in, err::undefined_variable);
        break;
      default:
        break;
    }
    report_error_token(in, err::bad_item);
    return nullptr;
  }
  // An operator cell; null (bad_item) beyond the bound.
  tree_cell* operator_cell(token_code op) {
    if (++operators > max_operators) {
      report_error_token(in, err::bad_item);
      return nullptr;
    }
    return cell(op);
  }
  tree_cell* product() {
    tree_cell* left = factor();
    while (left && (code() == code::times || code() == code::slash2 ||
                    code() == code::backslash2)) {
      tree_cell* op = operator_cell(code());
      if (!op) return nullptr;
      next_token(in);
      tree_cell* right = factor();
      if (!right) return nullptr;
      left = set_right(set_left(op, left), right);
    }
    return left;
  }
  tree_cell* sum() {
    bool negate = false;
    if (code() == code::minus) {
      negate = true;
      next_token(in);
    } else if (code() == code::plus) {
      next_token(in);
    }
    tree_cell* left = product();
    if (!left) return nullptr;
    if (negate) left = set_left(cell(code::unary_minus), left);
    while (code() == code::plus || code() == code::minus) {
      tree_cell* op = operator_cell(code());
      if (!op) return nullptr;
      next_token(in);
      tree_cell* right = product();
      if (!right) return nullptr;
      left = set_right(set_left(op, left), right);
    }
    return left;
  }

  // The external-function cell of the function named by the current token.
  tree_cell* external_cell() {
    if (code() != code::atom) {
      report_error_token(in, err::missing_function_name);
      return nullptr;
    }
    symbol_id name = tok_symbol();
    if (!external_has_name(in, name)) {
      report_error_token(in, err::undefined_function);
      return nullptr;
    }
    ext_entry* e = external_lookup(in, name);
    // A name without an entry point (kept from an image whose function
    // this build lacks) cannot be called.
    if (!e || !e->fn) {
      in.prods.refusal =
          std::string("funcao externa sem ponto de entrada: ") + tok().text;
      return nullptr;
    }
    next_token(in);
    return cell(code::ext_fn_cell, e);
  }

  // `(` function `)`: entered on `(`.
  tree_cell* function() {
    next_token(in);
    token_code kw = keyword_lookup(in);
    tree_cell* f = nullptr;
    tree_cell* operand = nullptr;
    bool ok = true;
    switch (kw) {
      case code::kw_litval:
      case code::kw_rjust:
      case code::kw_tabto:
        next_token(in);
        if (!(operand = simple_value())) return nullptr;
        f = set_left(cell(kw), operand);
        break;
      case code::kw_substr: {
        next_token(in);
        tree_cell* source = designator(true);
        if (!source) return nullptr;
        tree_cell* start = simple_value();
        if (!start) return nullptr;
        tree_cell* end = nullptr;
        if (token_is(in, "inf")) {
          end = cell(code::inf);
          next_token(in);
        } else if (!(end = simple_value())) {
          return nullptr;
        }
        set_left(start, end);
        set_left(source, start);
        f = set_left(cell(kw), source);
        break;
      }
      case code::kw_genatom:
      case code::kw_crlf:
        next_token(in);
        f = cell(kw);
        break;
      case code::kw_accept:
        next_token(in);
        if (code() != code::rparen && !(operand = simple_value()))
          return nullptr;
        f = set_left(cell(kw), operand);
        break;
      case code::kw_acceptline:
        next_token(in);
        operand = values(false, ok);
        if (!ok) return nullptr;
        f = set_left(cell(kw), operand);
        break;
      case code::kw_compute:
        next_token(in);
        operators = 0;
        if (!(operand = sum())) return nullptr;
        f = set_left(cell(kw), operand);
        break;
      default: {
        tree_cell* ext = external_cell();
        if (!ext) return nullptr;
        operand = values(false, ok);
        if (!ok) return nullptr;
        f = set_left(cell(code::kw_call), set_left(ext, operand));
        break;
      }
    }
    if (!expect_token(in, code::rparen)) return nullptr;
    next_token(in);
    return f;
  }

  // `^` position value, or a value alone (the next field).
  tree_cell* item() {
    tree_cell* pos = nullptr;
    if (code() == code::caret) {
      next_token(in);
      if (code() == code::variable) {
        var_def* v = find_by_key(tok_symbol(), *vars);
        if (!v) return refuse(err::undefined_variable);
        pos = cell(code::var_field, v);
      } else {
        attr_def* attr = nullptr;
        int p = read_caret_position(in, &attr);
        if (p < 0) return nullptr;
        pos = p == code::next_field ? cell(code::next_field)
                                    : cell(static_cast<uint8_t>(p), attr);
      }
      next_token(in);
    } else {
      pos = cell(code::next_field);
    }
    tree_cell* term = value(true);
    if (!term) return nullptr;
    return set_left(pos, term);
  }

  // Position cells up to `)`.
  tree_cell* items(bool& ok) {
    tree_chain chain;
    ok = true;
    while (code() != code::rparen) {
      tree_cell* i = item();
      if (!i) {
        ok = false;
        return nullptr;
      }
      chain.add(i);
    }
    return chain.head;
  }

  // Binds a variable of `list` (appending a kind-3 record when absent).
  var_def* bind_variable(list_cell** list) {
    if (!expect_token(in, code::variable)) return nullptr;
    symbol_id name = tok_symbol();
    var_def* v = find_by_key(name, *list);
    if (!v) {
      v = new_var_def(in, name, var_kind::bound, 0, 0);
      *list = append_ptr(in, *list, v);
    }
    next_token(in);
    return v;
  }

  // One action, entered on its keyword; leaves `)` current.
  tree_cell* action() {
    token_code kw = keyword_lookup(in);
    tree_cell* a = nullptr;
    bool ok = true;
    switch (kw) {
      case code::kw_make: {
        next_token(in);
        tree_cell* chain = nullptr;
        if (code() == code::atom && find_class(in, tok_symbol()))
          chain = set_left(cell(0), constant());
        tree_cell* rest = items(ok);
        if (!ok) return nullptr;
        a = set_left(cell(kw), chain ? append_right(chain, rest) : rest);
        break;
      }
      case code::kw_remove: {
        next_token(in);
        tree_cell* chain = nullptr;
        while (code() == code::variable || code() == code::integer ||
               code() == code::flt) {
          tree_cell* d = designator(false);
          if (!d)
            break;  // undefined_variable ends the list; `)` is then missing
          chain = append_right(chain, d);
        }
        a = set_left(cell(kw), chain);
        break;
      }
      case code::kw_modify: {
        next_token(in);
        tree_cell* d = designator(false);
        if (!d) return nullptr;
        tree_cell* chain = items(ok);
        if (!ok) return nullptr;
        a = set_left(cell(kw), set_left(d, chain));
        break;
      }
      case code::kw_halt:
        next_token(in);
        a = cell(kw);
        break;
      case code::kw_bind: {
        next_token(in);
        var_def* v = bind_variable(vars);
        if (!v) return nullptr;
        tree_cell* chain = values(true, ok);
        if (!ok) return nullptr;
        // The values become a vector, which holds no more than an element's
        // fields.
        int count = 0;
        for (const tree_cell* c = chain; c; c = tc_right(c)) ++count;
        if (count > max_vector_values) {
          report_error(in, err::out_of_range, "mais de 126 valores");
          return nullptr;
        }
        if (!find_by_key(v->name, bound)) bound = append_ptr(in, bound, v);
        a = set_left(cell(kw), set_right(cell(code::variable, v), chain));
        break;
      }
      case code::kw_cbind: {
        next_token(in);
        var_def* v = bind_variable(evars);
        if (!v) return nullptr;
        a = set_left(cell(kw), cell(code::variable, v));
        break;
      }
      case code::kw_call: {
        next_token(in);
        tree_cell* ext = external_cell();
        if (!ext) return nullptr;
        tree_cell* chain = values(true, ok);
        if (!ok) return nullptr;
        a = set_left(cell(kw), set_left(ext, chain));
        break;
      }
      case code::kw_write:
      case code::kw_closefile:
      case code::kw_return: {
        next_token(in);
        tree_cell* chain = values(true, ok);
        if (!ok) return nullptr;
        a = set_left(cell(kw), chain);
        break;
      }
      case code::kw_openfile: {
        next_token(in);
        tree_cell* name = value(true);
        if (!name) return nullptr;
        tree_cell* file = value(true);
        if (!file) return nullptr;
        stream_direction dir;
        if (!read_stream_direction(in, dir)) return nullptr;
        next_token(in);
        append_left(name, file);
        append_left(name, cell(dir == stream_direction::in ? code::kw_in
                                                           : code::kw_out));
        a = set_left(cell(kw), name);
        break;
      }
      case code::kw_default: {
        next_token(in);
        tree_cell* name = value(true);
        if (!name) return nullptr;
        default_stream which;
        if (!read_default_stream(in, which)) return nullptr;
        next_token(in);
        const token_code kind = which == default_stream::trace ? code::kw_trace
                                : which == default_stream::write
                                    ? code::kw_write
                                    : code::kw_accept;
        append_left(name, cell(kind));
        a = set_left(cell(kw), name);
        break;
      }
      default:
        report_error_token(in, err::no_such_action);
        return nullptr;
    }
    return a;
  }
};

// Stored trees may come from an image: a missing cell reads as none.
const tree_cell* left_of(const tree_cell* c) {
  return c ? tc_left(c) : nullptr;
}

bool is_simple(const tree_cell* c) {
  return c && (c->kind == code::constant || c->kind == code::variable);
}

bool is_operator(uint8_t k) {
  return k == code::plus || k == code::minus || k == code::times ||
         k == code::slash2 || k == code::backslash2 || k == code::unary_minus;
}

}  // namespace

tree_cell* parse_rhs(compiler_ctx& in, list_cell** vars, list_cell** evars) {
  rhs_parser ps{in, vars, evars};
  tree_chain chain;
  while (in.reader.tok.code == code::lparen) {
    next_token(in);
    tree_cell* a = ps.action();
    if (!a || !expect_token(in, code::rparen)) {
      free_list(in, ps.bound);
      return nullptr;
    }
    next_token(in);
    chain.add(a);
  }
  free_list(in, ps.bound);
  if (!chain.head) in.prods.refusal = "sem acoes";
  return chain.head;
}

const tree_cell* term_follower(const tree_cell* term, int following) {
  if (!term) return nullptr;
  auto optional = [following](const tree_cell* c) {
    const tree_cell* op = optional_operand(c, following);
    return op ? op : c;
  };
  const tree_cell* end = term;
  switch (term->kind) {
    case code::kw_litval:
    case code::kw_rjust:
    case code::kw_tabto:
      end = left_of(term);
      break;
    case code::kw_substr:
      end = left_of(left_of(left_of(term)));
      break;
    case code::kw_accept:
    case code::kw_acceptline:
      end = optional(term);
      break;
    case code::kw_compute:
      end = left_of(term);
      while (end && is_operator(end->kind)) end = left_of(end);
      break;
    case code::kw_call:
      end = optional(left_of(term));
      break;
    default:
      break;
  }
  return left_of(end);
}

const tree_cell* optional_operand(const tree_cell* fn, int following) {
  const tree_cell* op = left_of(fn);
  if (!is_simple(op)) return nullptr;
  // The last cell of the whole chain is the direction or stream kind, which
  // is never a simple value.  With only that cell after the term, a simple
  // value below it is its operand; with a file term in between as well, it
  // is the operand only when that last cell does not follow it directly
  // (otherwise it is the file term itself).
  if (following < 2) return op;
  const tree_cell* last = fn;
  while (left_of(last)) last = left_of(last);
  return left_of(op) != last ? op : nullptr;
}

}  // namespace ops5
