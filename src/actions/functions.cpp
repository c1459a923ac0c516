// Terms: operands, the right-hand-side functions, compute and external
// calls.
//
// Invariants: a function that raised a run-time error writes its context
// line and yields nothing; integers are 32-bit and an integer result
// beyond that range is a run-time error, never a wrapped value; floats are
// computed in double precision and stored single; accept and acceptline
// read through the chosen stream's own input source and always give the
// lexer its previous input (and token) back.
#include "actions/functions.h"

#include <cmath>
#include <cstring>
#include <string>

#include "actions/context.h"
#include "actions/results.h"
#include "actions/streams.h"
#include "compiler/action_code.h"
#include "compiler/decls.h"
#include "compiler/external.h"
#include "compiler/vars.h"
#include "core/output.h"
#include "core/symbols.h"
#include "core/values.h"
#include "match/tokens.h"
#include "match/wm.h"
#include "reader/context.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

const char* context_line(term_kind kind) {
  switch (kind) {
    case term_kind::call:
      return "funcao externa\n";
    case term_kind::litval:
      return "funcao: litval\n";
    case term_kind::substr:
      return "funcao: substr\n";
    case term_kind::genatom:
      return "funcao: genatom\n";
    case term_kind::rjust:
      return "funcao: rjust\n";
    case term_kind::tabto:
      return "funcao: tabto\n";
    case term_kind::accept:
      return "funcao: accept\n";
    case term_kind::acceptline:
      return "funcao: acceptline\n";
    case term_kind::compute:
      return "funcao: compute\n";
    case term_kind::constant:
    case term_kind::variable:
    case term_kind::crlf:
      break;
  }
  return "";
}

// A byte-sized position: an attribute's index, or a number modulo 256.
int position_of(actions_ctx& in, const value_cell* s, int unnamed) {
  if (s->tag == code::atom) {
    attr_def* a = find_attr(in, s->atom);
    return a ? a->index : unnamed;
  }
  // The cast keeps the low eight bits: 258 becomes 2 and -1 becomes 255.
  return static_cast<uint8_t>(int_value(in, s));
}

// w's values at positions first..last (last lowered to the element's end);
// null for an empty range.
vector* field_slice(actions_ctx& in, const wme* w, int first, int last) {
  if (last > w->count - 1) last = w->count - 1;
  if (first < 0) first = 0;
  if (first > last) return nullptr;
  // The last argument is an index relative to first, not a count. With 5 fields, first 2 and last
  // 255, last drops to 4 and the call gets 2, which copies 3 values.
  return vector_from_array(in, w->fields + first, last - first);
}

term_result* fn_substr(actions_ctx& in, const action_code& code,
                       const substr_operands& s, const token* t) {
  const operand& source = code.operand_at(s.source);
  const wme* w = nullptr;
  const vector* src = nullptr;
  const var_def* v =
      source.kind == operand_kind::variable ? source.var : nullptr;
  if (v && v->kind == var_kind::bound) {
    src = expect_vector(in, static_cast<const term_result*>(v->binding));
    if (in.eval.action_error) return nullptr;
  } else if (v && v->kind == var_kind::made) {
    w = static_cast<const wme*>(v->binding);
  } else {
    w = eval_designator(in, source, t);
    if (!w) return nullptr;
  }
  int start = position_of(
      in, scalar(in, eval_operand(in, code.operand_at(s.start), t)), 0);
  if (in.eval.action_error) return nullptr;
  int end = byte_max;  // beyond the last field of any element
  if (!s.to_end) {
    end = position_of(
        in, scalar(in, eval_operand(in, code.operand_at(s.end), t)), byte_max);
    if (in.eval.action_error) return nullptr;
  }
  if (v && v->kind == var_kind::bound)
    return make_vector_result(in, vector_slice(in, src, start, end));
  if (!w) return make_vector_result(in, nullptr);
  return make_vector_result(in, field_slice(in, w, start, end));
}

// The value a token read by accept stands for; a number too large for
// any value is the run-time error "fora do limite" with its text (and nil).
value_cell* token_value(actions_ctx& in) {
  const current_token& tok = in.reader.tok;
  if (tok.code == code::flt) return float_cell(in, tok.fvalue);
  if (tok.code == code::integer) return int_cell(in, tok.ivalue);
  if (tok.code == code::big_number) {
    // Once per read: acceptline still takes the rest of its line.
    if (!in.eval.action_error)
      run_error(in, (std::string("fora do limite: ") + tok.text).c_str());
    return in.values.nil_cell;
  }
  return atom_cell(in, intern_token(in));
}

// The open file named by a value, or null.
input_source* named_source(actions_ctx& in, const value_cell* s) {
  if (!is_atom(s)) return nullptr;
  stream_entry* e = stream_find(in, s->atom);
  return e ? &e->src : nullptr;
}

term_result* fn_accept(actions_ctx& in, std::span<const operand> args,
                       const token* t) {
  input_source* src = in.streams.accept;
  if (!args.empty()) {
    value_cell* s = scalar(in, eval_operand(in, args[0], t));
    atom_value(in, s);
    if (in.eval.action_error) return nullptr;
    src = named_source(in, s);
    if (!src) {
      run_error(in, "arquivo nao encontrado");
      return nullptr;
    }
  }
  current_token saved = in.reader.tok;
  input_source* prev = switch_input(in, src);
  next_token(in);
  value_cell* v = token_value(in);
  switch_input(in, prev);
  in.reader.tok = saved;
  return make_constant(in, v);
}

term_result* fn_acceptline(actions_ctx& in, std::span<const operand> args,
                           const token* t) {
  value_cell* vals[max_vector];
  int n = 0;
  input_source* src = in.streams.accept;
  bool first = true;
  for (const operand& arg : args) {
    value_cell* s = scalar(in, eval_operand(in, arg, t));
    if (first) {
      first = false;
      if (input_source* named = named_source(in, s)) {
        src = named;
        continue;
      }
    }
    if (n == max_vector) {
      run_error(in, "fora do limite");
      return nullptr;
    }
    vals[n++] = s;
  }
  current_token saved = in.reader.tok;
  input_source* prev = switch_input(in, src);
  in.reader.newline_ends_input = true;
  next_char(in);
  int got = 0;
  // A line of more values than a vector holds is read to its end all the
  // same, and the read fails: none of it is dropped without a word.
  for (next_token(in); in.reader.tok.code != code::eof; next_token(in)) {
    value_cell* v = token_value(in);
    if (got < max_vector)
      vals[got++] = v;
    else if (!in.eval.action_error)
      run_error(in, "fora do limite");
  }
  if (got > 0) n = got;
  switch_input(in, prev);
  in.reader.newline_ends_input = false;
  in.reader.tok = saved;
  return make_vector_result(in, vector_from_array(in, vals, n - 1));
}

void fn_tabto(actions_ctx& in, const operand& arg, const token* t) {
  int col = int_value(in, scalar(in, eval_operand(in, arg, t)));
  if (col > max_output_column) {
    run_error(in, "fora do limite");
    fputs(context_line(term_kind::tabto), in.out.write_stream);
    return;
  }
  output_state& o = in.out;
  if (o.output_column > col) {
    fputc('\n', o.write_stream);
    o.output_column = 1;
  }
  for (int c = o.output_column; c < col; ++c) fputc(' ', o.write_stream);
  o.output_column = col;
}

void fn_rjust(actions_ctx& in, const operand& arg, const token* t) {
  const int width = int_value(in, scalar(in, eval_operand(in, arg, t)));
  if (width > max_output_column) {
    run_error(in, "fora do limite");
    fputs(context_line(term_kind::rjust), in.out.write_stream);
    return;
  }
  in.out.justify_width = width;
}

term_result* fn_litval(actions_ctx& in, const operand& arg, const token* t) {
  value_cell* s = scalar(in, eval_operand(in, arg, t));
  if (!is_atom(s)) return make_constant(in, s);
  attr_def* a = find_attr(in, s->atom);
  if (!a) {
    run_error(in, "atributo nao definido");
    return nullptr;
  }
  return make_constant(in, int_cell(in, a->index));
}

term_result* fn_call(actions_ctx& in, const action_code& code,
                     const call_operands& c, const token* t) {
  in.ext.value_last = -1;
  for (const operand& arg : code.of(c.args))
    if (!push_values(in, eval_operand(in, arg, t))) return nullptr;
  return call_external(in, c.fn).result;
}

// Checked before a double is cast to an integer, because casting a value outside the target's
// range is undefined. Infinities fail the test too.
bool fits_int32(double d) {
  return d >= INT32_MIN && d <= INT32_MAX;  // false for NaN
}

// The cell of an integer result; beyond 32 bits a run-time error (once:
// an operand that failed already stands as 0).
value_cell* int_result(actions_ctx& in, int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) {
    if (!in.eval.action_error) run_error(in, "fora do limite");
    return int_cell(in, 0);
  }
  return int_cell(in, static_cast<int32_t>(v));
}

}  // namespace

// Tries successive numbers until the name is not yet a symbol: if ?0 and ?1 exist, the answer is
// ?2. Interning it makes the next search skip it.
symbol_id genatom(actions_ctx& in) {
  char text[16];
  for (;;) {
    int len = snprintf(text, sizeof text, "?%d", in.functions.genatom_counter);
    int32_t& n = in.functions.genatom_counter;
    // The text was formatted before this step, so the first name carries 0. Restarting at 0 avoids
    // signed overflow, and names still in use are skipped by the lookup.
    n = n == INT32_MAX ? 0 : n + 1;
    if (find_symbol(in, text, len) == no_symbol)
      return intern_symbol(in, text, len);
  }
}

term_result* eval_var(actions_ctx& in, const var_def* v, const token* t) {
  if (v->kind == var_kind::bound) return static_cast<term_result*>(v->binding);
  if (v->kind == var_kind::made) {
    // An element variable read as a value: its class name.
    const wme* w = static_cast<const wme*>(v->binding);
    return make_constant(in, w ? wme_value(in, w, 0) : in.values.nil_cell);
  }
  if (!t || v->ce < 1 || v->ce > t->count)
    return make_constant(in, in.values.nil_cell);
  return make_constant(in, wme_value(in, t->elems[v->ce], v->field));
}

term_result* eval_operand(actions_ctx& in, const operand& o, const token* t) {
  if (o.kind == operand_kind::constant) return make_constant(in, o.value);
  return eval_var(in, o.var, t);
}

wme* eval_designator(actions_ctx& in, const operand& d, const token* t) {
  int n;
  if (d.kind == operand_kind::constant) {
    n = int_value(in, d.value);
    if (in.eval.action_error) return nullptr;
  } else {
    const var_def* v = d.var;
    if (v->kind == var_kind::made) {
      if (v->binding) return static_cast<wme*>(v->binding);
      run_error(in, "condicao inexistente");
      return nullptr;
    }
    n = v->ce;
  }
  if (t && n >= 1 && n <= t->count) return t->elems[n];
  run_error(in, "condicao inexistente");
  return nullptr;
}

value_cell* eval_compute(actions_ctx& in, const action_code& code,
                         uint32_t root, const token* t) {
  const expr_node& e = code.node(root);
  if (e.kind == expr_kind::leaf) {
    // The operands of compute are constants and variables, which never fail.
    return scalar(in, eval_operand(in, e.leaf, t));
  }
  if (e.kind == expr_kind::negate) {
    value_cell* v = eval_compute(in, code, e.ops.left, t);
    if (v->tag == code::flt)
      return float_cell(in, -static_cast<double>(v->fval));
    return int_result(in, -static_cast<int64_t>(int_value(in, v)));
  }
  value_cell* a = eval_compute(in, code, e.ops.left, t);
  value_cell* b = eval_compute(in, code, e.ops.right, t);
  if (a->tag == code::flt || b->tag == code::flt) {
    double x = float_value(in, a), y = float_value(in, b);
    switch (e.kind) {
      case expr_kind::plus:
        return float_cell(in, x + y);
      case expr_kind::minus:
        return float_cell(in, x - y);
      case expr_kind::times:
        return float_cell(in, x * y);
      case expr_kind::divide:
        return float_cell(in, x / y);
      default: {
        // The remainder of the two values truncated to integers.
        double i = std::trunc(x), j = std::trunc(y);
        if (!fits_int32(i) || !fits_int32(j)) {
          if (!in.eval.action_error) run_error(in, "fora do limite");
          return int_cell(in, 0);
        }
        if (j == 0) {
          if (!in.eval.action_error) run_error(in, "divisao por zero");
          return int_cell(in, 0);
        }
        return float_cell(in, static_cast<double>(static_cast<int64_t>(i) %
                                                  static_cast<int64_t>(j)));
      }
    }
  }
  int64_t x = int_value(in, a), y = int_value(in, b);
  switch (e.kind) {
    case expr_kind::plus:
      return int_result(in, x + y);
    case expr_kind::minus:
      return int_result(in, x - y);
    case expr_kind::times:
      return int_result(in, x * y);
    default:
      if (y == 0) {
        // A non-number divisor was reported already and only stands as 0.
        if (!in.eval.action_error) run_error(in, "divisao por zero");
        return int_cell(in, 0);
      }
      return int_result(in, e.kind == expr_kind::divide ? x / y : x % y);
  }
}

bool push_values(actions_ctx& in, const term_result* r) {
  if (!r) return true;
  bool ok = true;
  if (r->kind == result_kind::constant) {
    ok = value_table_push(in, r->value);
  } else if (r->vec) {
    for (int i = 0; i < r->vec->count && ok; ++i)
      ok = value_table_push(in, r->vec->elems[i]);
  }
  if (!ok) run_error(in, "fora do limite");
  return ok;
}

term_value call_external(actions_ctx& in, const ext_entry* fn) {
  in.ext.result_last = -1;
  // An image may name a function that no extension of this session gives.
  if (!fn || !fn->fn) {
    run_error(in, "funcao nao definida");
    return {nullptr, true};
  }
  fn->fn(in);
  int last = in.ext.result_last;
  if (last >= value_table_size) last = value_table_size - 1;
  // One result is a value, as a constant or a variable is (write puts a
  // blank after it wherever it stands); several, or none, are a vector.
  if (last == 0)
    return {make_constant(in, in.ext.result_table[0]), in.eval.action_error};
  return {
      make_vector_result(in, vector_from_array(in, in.ext.result_table, last)),
      in.eval.action_error};
}

term_value eval_term(actions_ctx& in, const action_code& code, const term& x,
                     const token* t) {
  term_result* r = nullptr;
  switch (x.kind) {
    case term_kind::constant:
    case term_kind::variable:
      return {eval_operand(in, x.value, t), false};
    case term_kind::call:
      r = fn_call(in, code, x.call, t);
      break;
    case term_kind::litval:
      r = fn_litval(in, x.value, t);
      break;
    case term_kind::substr:
      r = fn_substr(in, code, x.substr, t);
      break;
    case term_kind::genatom:
      r = make_constant(in, atom_cell(in, genatom(in)));
      break;
    case term_kind::crlf:
      fputc('\n', in.out.write_stream);
      in.out.output_column = 1;
      return {};
    case term_kind::rjust:
      fn_rjust(in, x.value, t);
      return {nullptr, in.eval.action_error};
    case term_kind::tabto:
      fn_tabto(in, x.value, t);
      return {nullptr, in.eval.action_error};
    case term_kind::accept:
      r = fn_accept(in, code.of(x.args), t);
      break;
    case term_kind::acceptline:
      r = fn_acceptline(in, code.of(x.args), t);
      break;
    case term_kind::compute:
      r = make_constant(in, eval_compute(in, code, x.root, t));
      break;
  }
  if (in.eval.action_error) {
    fputs(context_line(x.kind), in.out.write_stream);
    return {nullptr, true};
  }
  return {r, false};
}

}  // namespace ops5
