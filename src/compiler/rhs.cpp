// Action parser: the right-hand side of a production, into action code.
//
// Each parse step is entered on the first token of its construct and
// leaves the token after it current; it gives false once it has reported
// an error.  Variables resolve to the production's var_defs: values and
// positions through the variable list, designators through the
// element-variable list.  A variable first bound by bind or cbind gets a
// kind-3 record appended to its list.  A run (the terms of a write, the
// operands of a function) is collected whole and then appended to the
// draft, so that it stays contiguous whatever its parts append.
#include "compiler/rhs.h"

#include <vector>

#include "compiler/action_code.h"
#include "compiler/context.h"
#include "compiler/decls.h"
#include "compiler/external.h"
#include "compiler/patterns.h"
#include "compiler/stream_words.h"
#include "compiler/vars.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "core/values.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/keywords.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

// Bounds on one compute expression: every later walk of it (listing,
// evaluation, the image's tree) recurses along it.
constexpr int max_nesting = 100;     // parentheses
constexpr int max_operators = 1000;  // operators

struct rhs_parser {
  compiler_ctx& in;
  list_cell** vars;
  list_cell** evars;
  action_code_draft& code;
  list_cell* bound = nullptr;  // var_defs bound by an earlier bind here
  int depth = 0;               // parentheses open inside a compute
  int operators = 0;           // operators of the current compute

  const current_token& tok() const { return in.reader.tok; }
  token_code token() const { return in.reader.tok.code; }
  symbol_id tok_symbol() { return intern_token(in); }
  // Reports an error with the current token.
  bool refuse(err error) {
    report_error_token(in, error);
    return false;
  }

  // A variable of the variable list; undefined_variable when unknown.
  bool known_variable(operand& out) {
    var_def* v = find_by_key(tok_symbol(), *vars);
    if (!v) return refuse(err::undefined_variable);
    next_token(in);
    out = variable_operand(v);
    return true;
  }

  operand constant() {
    operand o = code.constant(token_constant(in));
    next_token(in);
    return o;
  }

  // A variable, constant or `//` word.
  bool simple_value(operand& out) {
    switch (token()) {
      case code::slash2:
        read_literal_word(in);
        out = code.constant(atom_cell(in, intern_symbol(in, tok().text)));
        next_token(in);
        return true;
      case code::variable:
        return known_variable(out);
      case code::atom:
      case code::integer:
      case code::flt:
        out = constant();
        return true;
      default:
        return refuse(err::bad_item);
    }
  }

  // A simple value or a function.
  bool value(term& out) {
    if (token() == code::lparen) return function(out);
    operand o{};
    if (!simple_value(o)) return false;
    out = operand_term(o);
    return true;
  }

  // Simple values up to `)`.
  bool simple_values(record_list<operand>& out) {
    std::vector<operand> run;
    while (token() != code::rparen) {
      operand o{};
      if (!simple_value(o)) return false;
      run.push_back(o);
    }
    out = code.add(std::span<const operand>(run));
    return true;
  }

  // Values (functions too) up to `)`.
  bool values(std::vector<term>& run) {
    while (token() != code::rparen) {
      term t{};
      if (!value(t)) return false;
      run.push_back(t);
    }
    return true;
  }

  // An element variable (or cbind variable) or a number.  A substr source
  // may also be a variable bound by an earlier bind of this side.
  bool designator(bool bind_vector, operand& out) {
    if (token() == code::variable) {
      symbol_id name = tok_symbol();
      var_def* v = find_by_key(name, *evars);
      if (!v && bind_vector) v = find_by_key(name, bound);
      if (!v) return refuse(err::undefined_variable);
      next_token(in);
      out = variable_operand(v);
      return true;
    }
    if (token() == code::integer || token() == code::flt) {
      out = constant();
      return true;
    }
    return refuse(err::bad_item);
  }

  // Expressions of compute, as nodes of the draft (operands first).
  bool factor(uint32_t& out) {
    switch (token()) {
      case code::lparen: {
        if (depth >= max_nesting) break;
        ++depth;
        next_token(in);
        bool ok = sum(out);
        --depth;
        if (!ok || !expect_token(in, code::rparen)) return false;
        next_token(in);
        return true;
      }
      case code::integer:
      case code::flt:
        out = code.add(leaf_node(constant()));
        return true;
      case code::variable:
        if (var_def* v = find_by_key(tok_symbol(), *vars)) {
          next_token(in);
          out = code.add(leaf_node(variable_operand(v)));
          return true;
        }
        report_error_token(in, err::undefined_variable);
        break;
      default:
        break;
    }
    return refuse(err::bad_item);
  }
  // One more operator; bad_item beyond the bound.
  bool count_operator() {
    if (++operators > max_operators) return refuse(err::bad_item);
    return true;
  }
  static expr_kind operator_kind(token_code c) {
    switch (c) {
      case code::plus:
        return expr_kind::plus;
      case code::minus:
        return expr_kind::minus;
      case code::times:
        return expr_kind::times;
      case code::slash2:
        return expr_kind::divide;
      default:
        return expr_kind::modulus;
    }
  }
  bool product(uint32_t& out) {
    if (!factor(out)) return false;
    while (token() == code::times || token() == code::slash2 ||
           token() == code::backslash2) {
      if (!count_operator()) return false;
      expr_kind k = operator_kind(token());
      next_token(in);
      uint32_t right;
      if (!factor(right)) return false;
      out = code.add(operator_node(k, out, right));
    }
    return true;
  }
  bool sum(uint32_t& out) {
    bool negate = false;
    if (token() == code::minus) {
      negate = true;
      next_token(in);
    } else if (token() == code::plus) {
      next_token(in);
    }
    if (!product(out)) return false;
    if (negate) out = code.add(operator_node(expr_kind::negate, out));
    while (token() == code::plus || token() == code::minus) {
      if (!count_operator()) return false;
      expr_kind k = operator_kind(token());
      next_token(in);
      uint32_t right;
      if (!product(right)) return false;
      out = code.add(operator_node(k, out, right));
    }
    return true;
  }

  // The external function named by the current token.
  ext_entry* external_function() {
    if (token() != code::atom) {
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
    return e;
  }

  // `(` function `)`: entered on `(`.
  bool function(term& out) {
    next_token(in);
    token_code kw = keyword_lookup(in);
    switch (kw) {
      case code::kw_litval:
      case code::kw_rjust:
      case code::kw_tabto: {
        next_token(in);
        operand o{};
        if (!simple_value(o)) return false;
        out = term_of(kw == code::kw_litval  ? term_kind::litval
                      : kw == code::kw_rjust ? term_kind::rjust
                                             : term_kind::tabto,
                      o);
        break;
      }
      case code::kw_substr: {
        next_token(in);
        operand source{}, start{}, end{};
        bool to_end = false;
        if (!designator(true, source) || !simple_value(start)) return false;
        if (token_is(in, "inf")) {
          to_end = true;
          next_token(in);
        } else if (!simple_value(end)) {
          return false;
        }
        out = substr_term({code.add(source), code.add(start),
                           to_end ? 0 : code.add(end), to_end});
        break;
      }
      case code::kw_genatom:
      case code::kw_crlf:
        next_token(in);
        out = term_of(kw == code::kw_genatom ? term_kind::genatom
                                             : term_kind::crlf);
        break;
      case code::kw_accept: {
        next_token(in);
        operand name{};
        bool given = token() != code::rparen;
        if (given && !simple_value(name)) return false;
        out = args_term(term_kind::accept,
                        code.add(std::span<const operand>(&name, given)));
        break;
      }
      case code::kw_acceptline: {
        next_token(in);
        record_list<operand> args;
        if (!simple_values(args)) return false;
        out = args_term(term_kind::acceptline, args);
        break;
      }
      case code::kw_compute: {
        next_token(in);
        operators = 0;
        uint32_t root;
        if (!sum(root)) return false;
        out = compute_term(root);
        break;
      }
      default: {
        ext_entry* fn = external_function();
        if (!fn) return false;
        record_list<operand> args;
        if (!simple_values(args)) return false;
        out = call_term(fn, args);
        break;
      }
    }
    if (!expect_token(in, code::rparen)) return false;
    next_token(in);
    return true;
  }

  // `^` position value, or a value alone (the next field).
  bool item(field_item& out) {
    out = field_item{};
    out.where = position_kind::next;
    if (token() == code::caret) {
      next_token(in);
      if (token() == code::variable) {
        var_def* v = find_by_key(tok_symbol(), *vars);
        if (!v) return refuse(err::undefined_variable);
        out.where = position_kind::named_by;
        out.var = v;
      } else {
        attr_def* attr = nullptr;
        int p = read_caret_position(in, &attr);
        if (p < 0) return false;
        if (p != code::next_field) {
          out.where = position_kind::at;
          out.position = static_cast<uint8_t>(p);
          out.attr = attr;
        }
      }
      next_token(in);
    }
    return value(out.value);
  }

  // Items up to `)`, after those already in `run`.
  bool items(std::vector<field_item>& run) {
    while (token() != code::rparen) {
      field_item i{};
      if (!item(i)) return false;
      run.push_back(i);
    }
    return true;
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
  bool action(struct action& a) {
    token_code kw = keyword_lookup(in);
    a = {};
    switch (kw) {
      case code::kw_make: {
        next_token(in);
        std::vector<field_item> run;
        if (token() == code::atom && find_class(in, tok_symbol())) {
          field_item cls{};
          cls.where = position_kind::at;
          cls.position = code::class_field;
          cls.value = operand_term(constant());
          run.push_back(cls);
        }
        if (!items(run)) return false;
        a.kind = action_kind::make;
        a.make.items = code.add(std::span<const field_item>(run));
        return true;
      }
      case code::kw_remove: {
        next_token(in);
        std::vector<operand> run;
        while (token() == code::variable || token() == code::integer ||
               token() == code::flt) {
          operand d{};
          if (!designator(false, d))
            break;  // undefined_variable ends the list; `)` is then missing
          run.push_back(d);
        }
        a.kind = action_kind::remove;
        a.remove.elements = code.add(std::span<const operand>(run));
        return true;
      }
      case code::kw_modify: {
        next_token(in);
        operand d{};
        if (!designator(false, d)) return false;
        std::vector<field_item> run;
        if (!items(run)) return false;
        a.kind = action_kind::modify;
        a.modify.element = d;
        a.modify.items = code.add(std::span<const field_item>(run));
        return true;
      }
      case code::kw_halt:
        next_token(in);
        a.kind = action_kind::halt;
        return true;
      case code::kw_bind: {
        next_token(in);
        var_def* v = bind_variable(vars);
        if (!v) return false;
        std::vector<term> run;
        if (!values(run)) return false;
        // The values become a vector, which holds no more than an element's
        // fields.
        if (run.size() > static_cast<size_t>(max_vector_values)) {
          report_error(in, err::out_of_range, "mais de 126 valores");
          return false;
        }
        if (!find_by_key(v->name, bound)) bound = append_ptr(in, bound, v);
        a.kind = action_kind::bind;
        a.bind = {v, code.add(std::span<const term>(run))};
        return true;
      }
      case code::kw_cbind: {
        next_token(in);
        var_def* v = bind_variable(evars);
        if (!v) return false;
        a.kind = action_kind::cbind;
        a.cbind.var = v;
        return true;
      }
      case code::kw_call: {
        next_token(in);
        ext_entry* fn = external_function();
        if (!fn) return false;
        std::vector<term> run;
        if (!values(run)) return false;
        a.kind = action_kind::call;
        a.call = {fn, code.add(std::span<const term>(run))};
        return true;
      }
      case code::kw_write:
      case code::kw_closefile:
      case code::kw_return: {
        next_token(in);
        std::vector<term> run;
        if (!values(run)) return false;
        a.kind = kw == code::kw_write       ? action_kind::write
                 : kw == code::kw_closefile ? action_kind::closefile
                                            : action_kind::return_;
        a.terms.terms = code.add(std::span<const term>(run));
        return true;
      }
      case code::kw_openfile: {
        next_token(in);
        term name{}, file{};
        stream_direction dir;
        if (!value(name) || !value(file) || !read_stream_direction(in, dir))
          return false;
        next_token(in);
        a.kind = action_kind::openfile;
        a.openfile = {code.add(name), code.add(file), dir};
        return true;
      }
      case code::kw_default: {
        next_token(in);
        term name{};
        default_stream which;
        if (!value(name) || !read_default_stream(in, which)) return false;
        next_token(in);
        a.kind = action_kind::default_;
        a.default_to = {code.add(name), which};
        return true;
      }
      default:
        return refuse(err::no_such_action);
    }
  }
};

}  // namespace

bool parse_rhs(compiler_ctx& in, list_cell** vars, list_cell** evars,
               action_code_draft& code) {
  rhs_parser ps{in, vars, evars, code};
  bool ok = true;
  while (ok && in.reader.tok.code == code::lparen) {
    next_token(in);
    action a{};
    ok = ps.action(a) && expect_token(in, code::rparen);
    if (ok) {
      next_token(in);
      code.actions.push_back(a);
    }
  }
  free_list(in, ps.bound);
  if (ok && code.empty()) {
    in.prods.refusal = "sem acoes";
    ok = false;
  }
  if (!ok) discard_action_code(in, code);
  return ok;
}

}  // namespace ops5
