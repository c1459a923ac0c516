// Right-hand-side functions and compute.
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

#include "actions/act.h"
#include "actions/context.h"
#include "actions/results.h"
#include "actions/streams.h"
#include "compiler/decls.h"
#include "compiler/rhs.h"
#include "compiler/tree.h"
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

const char* context_line(token_code kind) {
  switch (kind) {
    case code::kw_call:
      return "funcao externa\n";
    case code::kw_litval:
      return "funcao: litval\n";
    case code::kw_substr:
      return "funcao: substr\n";
    case code::kw_genatom:
      return "funcao: genatom\n";
    case code::kw_rjust:
      return "funcao: rjust\n";
    case code::kw_tabto:
      return "funcao: tabto\n";
    case code::kw_accept:
      return "funcao: accept\n";
    case code::kw_acceptline:
      return "funcao: acceptline\n";
    case code::kw_compute:
      return "funcao: compute\n";
    default:
      return nullptr;
  }
}

// A byte-sized position: an attribute's index, or a number modulo 256.
int position_of(actions_ctx& in, const value_cell* s, int unnamed) {
  if (s->tag == code::atom) {
    attr_def* a = find_attr(in, s->atom);
    return a ? a->index : unnamed;
  }
  return static_cast<uint8_t>(int_value(in, s));
}

// w's values at positions first..last (last lowered to the element's end);
// null for an empty range.
vector* field_slice(actions_ctx& in, const wme* w, int first, int last) {
  if (last > w->count - 1) last = w->count - 1;
  if (first < 0) first = 0;
  if (first > last) return nullptr;
  return vector_from_array(in, w->fields + first, last - first);
}

term_result* fn_substr(actions_ctx& in, const tree_cell* fn, const token* t) {
  const tree_cell* des = tc_left(fn);
  const tree_cell* start_term = tc_left(des);
  const tree_cell* end_term = start_term ? tc_left(start_term) : nullptr;
  const wme* w = nullptr;
  const vector* src = nullptr;
  const var_def* v =
      des && des->kind == code::variable ? tc_value_as<var_def>(des) : nullptr;
  if (v && v->kind == var_kind::bound) {
    src = expect_vector(in, static_cast<const term_result*>(v->binding));
    if (in.out.action_error) return nullptr;
  } else if (v && v->kind == var_kind::made) {
    w = static_cast<const wme*>(v->binding);
  } else {
    w = eval_designator(in, des, t);
    if (!w) return nullptr;
  }
  term_value first = eval_term(in, start_term, t);
  if (first.failed) return nullptr;
  int start = position_of(in, scalar(in, first.result), 0);
  if (in.out.action_error) return nullptr;
  int end = byte_max;  // beyond the last field of any element
  if (end_term && end_term->kind != code::inf) {
    term_value last = eval_term(in, end_term, t);
    if (last.failed) return nullptr;
    end = position_of(in, scalar(in, last.result), byte_max);
    if (in.out.action_error) return nullptr;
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
    if (!in.out.action_error)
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

term_result* fn_accept(actions_ctx& in, const tree_cell* fn, const token* t,
                       int hung) {
  input_source* src = in.streams.accept;
  if (const tree_cell* arg = optional_operand(fn, hung)) {
    term_value named = eval_term(in, arg, t);
    if (named.failed) return nullptr;
    value_cell* s = scalar(in, named.result);
    atom_value(in, s);
    if (in.out.action_error) return nullptr;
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

term_result* fn_acceptline(actions_ctx& in, const tree_cell* fn, const token* t,
                           int hung) {
  value_cell* vals[max_vector];
  int n = 0;
  input_source* src = in.streams.accept;
  const tree_cell* arg = optional_operand(fn, hung);
  for (bool first = true; arg; arg = tc_right(arg), first = false) {
    term_value v = eval_term(in, arg, t);
    if (v.failed) return nullptr;
    value_cell* s = scalar(in, v.result);
    if (first) {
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
    else if (!in.out.action_error)
      run_error(in, "fora do limite");
  }
  if (got > 0) n = got;
  switch_input(in, prev);
  in.reader.newline_ends_input = false;
  in.reader.tok = saved;
  return make_vector_result(in, vector_from_array(in, vals, n - 1));
}

void fn_tabto(actions_ctx& in, const tree_cell* fn, const token* t) {
  term_value v = eval_term(in, tc_left(fn), t);
  if (v.failed) {
    fputs(context_line(fn->kind), in.out.write_stream);
    return;
  }
  int col = int_value(in, scalar(in, v.result));
  if (col > max_output_column) {
    run_error(in, "fora do limite");
    fputs(context_line(fn->kind), in.out.write_stream);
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

void fn_rjust(actions_ctx& in, const tree_cell* fn, const token* t) {
  term_value v = eval_term(in, tc_left(fn), t);
  if (v.failed) {
    fputs(context_line(fn->kind), in.out.write_stream);
    return;
  }
  const int width = int_value(in, scalar(in, v.result));
  if (width > max_output_column) {
    run_error(in, "fora do limite");
    fputs(context_line(fn->kind), in.out.write_stream);
    return;
  }
  in.out.justify_width = width;
}

term_result* fn_litval(actions_ctx& in, const tree_cell* fn, const token* t) {
  term_value v = eval_term(in, tc_left(fn), t);
  if (v.failed) return nullptr;
  value_cell* s = scalar(in, v.result);
  if (!is_atom(s)) return make_constant(in, s);
  attr_def* a = find_attr(in, s->atom);
  if (!a) {
    run_error(in, "atributo nao definido");
    return nullptr;
  }
  return make_constant(in, int_cell(in, a->index));
}

bool is_binary(token_code k) {
  return k == code::plus || k == code::minus || k == code::times ||
         k == code::slash2 || k == code::backslash2;
}

bool fits_int32(double d) {
  return d >= INT32_MIN && d <= INT32_MAX;  // false for NaN
}

// The cell of an integer result; beyond 32 bits a run-time error (once:
// an operand that failed already stands as 0).
value_cell* int_result(actions_ctx& in, int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) {
    if (!in.out.action_error) run_error(in, "fora do limite");
    return int_cell(in, 0);
  }
  return int_cell(in, static_cast<int32_t>(v));
}

}  // namespace

symbol_id genatom(actions_ctx& in) {
  char text[16];
  for (;;) {
    int len = snprintf(text, sizeof text, "?%d", in.functions.genatom_counter);
    int32_t& n = in.functions.genatom_counter;
    n = n == INT32_MAX ? 0 : n + 1;
    if (find_symbol(in, text, len) == no_symbol)
      return intern_symbol(in, text, len);
  }
}

value_cell* computefun(actions_ctx& in, const tree_cell* node, const token* t) {
  if (!node) return in.values.nil_cell;
  token_code k = node->kind;
  if (k == code::unary_minus) {
    value_cell* v = computefun(in, tc_left(node), t);
    if (v->tag == code::flt)
      return float_cell(in, -static_cast<double>(v->fval));
    return int_result(in, -static_cast<int64_t>(int_value(in, v)));
  }
  // The operands of compute are constants and variables, which never fail.
  if (!is_binary(k)) return scalar(in, eval_term(in, node, t).result);
  value_cell* a = computefun(in, tc_left(node), t);
  value_cell* b = computefun(in, tc_right(node), t);
  if (a->tag == code::flt || b->tag == code::flt) {
    double x = float_value(in, a), y = float_value(in, b);
    switch (k) {
      case code::plus:
        return float_cell(in, x + y);
      case code::minus:
        return float_cell(in, x - y);
      case code::times:
        return float_cell(in, x * y);
      case code::slash2:
        return float_cell(in, x / y);
      default: {
        // The remainder of the two values truncated to integers.
        double i = std::trunc(x), j = std::trunc(y);
        if (!fits_int32(i) || !fits_int32(j)) {
          if (!in.out.action_error) run_error(in, "fora do limite");
          return int_cell(in, 0);
        }
        if (j == 0) {
          if (!in.out.action_error) run_error(in, "divisao por zero");
          return int_cell(in, 0);
        }
        return float_cell(in, static_cast<double>(static_cast<int64_t>(i) %
                                                  static_cast<int64_t>(j)));
      }
    }
  }
  int64_t x = int_value(in, a), y = int_value(in, b);
  switch (k) {
    case code::plus:
      return int_result(in, x + y);
    case code::minus:
      return int_result(in, x - y);
    case code::times:
      return int_result(in, x * y);
    case code::slash2:
    case code::backslash2:
      if (y == 0) {
        // A non-number divisor was reported already and only stands as 0.
        if (!in.out.action_error) run_error(in, "divisao por zero");
        return int_cell(in, 0);
      }
      return int_result(in, k == code::slash2 ? x / y : x % y);
    default:
      fatal(in, ">>> erro interno: computefun\n", 1);
  }
}

term_value o_functact(actions_ctx& in, const tree_cell* fn, const token* t,
                      int hung) {
  term_result* r = nullptr;
  switch (fn->kind) {
    case code::kw_call:
      r = call_external(in, tc_left(fn), t, hung).result;
      break;
    case code::kw_litval:
      r = fn_litval(in, fn, t);
      break;
    case code::kw_substr:
      r = fn_substr(in, fn, t);
      break;
    case code::kw_genatom:
      r = make_constant(in, atom_cell(in, genatom(in)));
      break;
    case code::kw_crlf:
      fputc('\n', in.out.write_stream);
      in.out.output_column = 1;
      return {};
    case code::kw_rjust:
      fn_rjust(in, fn, t);
      return {nullptr, in.out.action_error};
    case code::kw_tabto:
      fn_tabto(in, fn, t);
      return {nullptr, in.out.action_error};
    case code::kw_accept:
      r = fn_accept(in, fn, t, hung);
      break;
    case code::kw_acceptline:
      r = fn_acceptline(in, fn, t, hung);
      break;
    case code::kw_compute: {
      value_cell* v = computefun(in, tc_left(fn), t);
      r = make_constant(in, v);
      break;
    }
    default:
      fatal(in, ">>> erro interno: o_functact\n", 1);
  }
  if (in.out.action_error) {
    fputs(context_line(fn->kind), in.out.write_stream);
    return {nullptr, true};
  }
  return {r, false};
}

}  // namespace ops5
