// Action execution: o_act runs one production's action code for one
// instantiation.
//
// Invariants: every working-memory change goes through pumpwme as it is
// made, so the conflict set is current after each action; an element is
// never pumped out or released twice (a remove or modify of an element
// that is no longer live skips it); removed elements stay in wm_list, not
// live, until the cycle releases or records them after the firing; no
// element gets a position above max_field.
#include "actions/act.h"

#include <string>

#include "actions/context.h"
#include "actions/functions.h"
#include "actions/results.h"
#include "actions/streams.h"
#include "compiler/decls.h"
#include "compiler/external.h"
#include "compiler/rhs.h"
#include "compiler/tree.h"
#include "compiler/vars.h"
#include "core/lists.h"
#include "core/output.h"
#include "core/values.h"
#include "match/history.h"
#include "match/pump.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5 {

namespace {

const tree_cell* last_left(const tree_cell* c) {
  while (c && tc_left(c)) c = tc_left(c);
  return c;
}

// Prepends one (position, value) pair: applied last-written first, so the
// value written first for a position wins.
list_cell* push_pair(actions_ctx& in, list_cell* pairs, int p, value_cell* v) {
  pairs = prepend_ptr(in, pairs, v);
  return prepend_int(in, pairs, p);
}

// Steps shared by make and modify: the pairs of a chain of position cells.
// False after a run-time error (the pairs built so far are in `pairs`).
bool collect_pairs(actions_ctx& in, const tree_cell* cell, const token* t,
                   list_cell*& pairs, int& highest) {
  for (; cell; cell = tc_right(cell)) {
    int p;
    if (cell->kind == code::next_field) {
      p = ++highest;
    } else if (cell->kind == code::var_field) {
      const var_def* v = tc_value_as<var_def>(cell);
      value_cell* s = scalar(in, eval_var(in, v, t));
      if (in.out.action_error) return false;
      if (s->tag == code::integer) {
        p = static_cast<uint8_t>(s->ival);
      } else if (s->tag == code::atom) {
        attr_def* a = find_attr(in, s->atom);
        if (!a)
          p = highest + 1;
        else if (a->index == 0) {
          run_error(in, "fora do limite");
          return false;
        } else {
          p = a->index;
        }
      } else {
        run_error(in, "esperado atomo");
        return false;
      }
    } else {
      p = cell->kind;
    }
    if (p > max_field) {
      run_error(in, "fora do limite");
      return false;
    }
    if (p > highest) highest = p;
    term_value v = eval_term(in, tc_left(cell), t);
    if (v.failed) return false;
    term_result* r = v.result;
    if (!r) continue;
    if (r->tag == code::constant) {
      pairs = push_pair(in, pairs, p, r->value);
    } else if (r->vec) {
      int last = p + r->vec->count - 1;
      if (last > max_field) {
        run_error(in, "fora do limite");
        return false;
      }
      for (int i = 0; i < r->vec->count; ++i)
        pairs = push_pair(in, pairs, p + i, r->vec->elems[i]);
      if (last > highest) highest = last;
    }
  }
  return true;
}

// The run-time error of a session whose time tags are spent.
bool tag_left(actions_ctx& in) {
  if (time_tag_left(in)) return true;
  run_error(in, (std::string("fora do limite: ") + time_tags_spent).c_str());
  return false;
}

void act_make(actions_ctx& in, const tree_cell* action, const token* t) {
  if (!tag_left(in)) return;
  list_cell* pairs = nullptr;
  int highest = -1;
  if (collect_pairs(in, tc_left(action), t, pairs, highest) && pairs) {
    wme* w = make_wme(in, pairs, highest);
    pumpwme(in, code::add, w);
    history_note_made(in, w);
  }
  free_list(in, pairs);
}

void act_modify(actions_ctx& in, const tree_cell* action, const token* t) {
  const tree_cell* des = tc_left(action);
  wme* old = eval_designator(in, des, t);
  if (!old || !old->live || !tag_left(in)) return;
  list_cell* pairs = nullptr;
  int highest = -1;
  if (collect_pairs(in, tc_left(des), t, pairs, highest)) {
    wme* w = copy_wme(in, old, pairs, highest);
    pumpwme(in, code::del, old);
    pumpwme(in, code::add, w);
    history_note_made(in, w);
    history_note_removed(in, old);
  }
  free_list(in, pairs);
}

void act_remove(actions_ctx& in, const tree_cell* action, const token* t) {
  for (const tree_cell* d = tc_left(action); d; d = tc_right(d)) {
    wme* w = eval_designator(in, d, t);
    if (!w) return;
    if (!w->live) continue;
    pumpwme(in, code::del, w);
    history_note_removed(in, w);
  }
}

void act_bind(actions_ctx& in, const tree_cell* action, const token* t) {
  const tree_cell* var = tc_left(action);
  var_def* v = tc_value_as<var_def>(var);
  const tree_cell* first = tc_right(var);
  term_result* r;
  if (!first) {
    r = make_constant(in, atom_cell(in, genatom(in)));
  } else if (!tc_right(first)) {
    term_value one = eval_term(in, first, t);
    if (one.failed) return;
    r = one.result;
  } else {
    value_cell* vals[max_vector];
    int n = 0;
    for (const tree_cell* c = first; c; c = tc_right(c)) {
      term_value e = eval_term(in, c, t);
      if (e.failed) return;
      if (n == max_vector) {  // the compiler refuses more; an image may not
        run_error(in, "fora do limite");
        return;
      }
      vals[n++] = scalar(in, e.result);
    }
    r = make_vector_result(in, vector_from_array(in, vals, n - 1));
  }
  v->kind = var_kind::bound;
  v->binding = r;
}

void act_cbind(actions_ctx& in, const tree_cell* action) {
  var_def* v = tc_value_as<var_def>(tc_left(action));
  v->kind = var_kind::made;
  v->binding = last_wme(in);
}

// Writes one result of a write action; `blank` adds the blank after it.
void write_result(actions_ctx& in, FILE* f, const term_result* r, bool blank) {
  print_result(in, f, r);
  if (blank) {
    fputc(' ', f);
    advance_column(in.out, 1);
  }
}

void act_write(actions_ctx& in, const tree_cell* action, const token* t) {
  FILE* f = in.out.write_stream;
  const tree_cell* c = tc_left(action);
  if (!c) return;
  term_value v = eval_term(in, c, t);
  if (v.failed) return;
  term_result* r = v.result;
  if (r && r->tag == code::constant && is_atom(r->value)) {
    if (stream_entry* e = stream_find(in, r->value->atom)) f = e->src.stream;
  }
  if (r) write_result(in, f, r, r->tag == code::constant);
  for (c = tc_right(c); c; c = tc_right(c)) {
    v = eval_term(in, c, t);
    if (v.failed) return;
    if (v.result) write_result(in, f, v.result, true);
  }
}

// The atom of a term's scalar; "esperado atomo" (and false) otherwise.
// `hung`: the items openfile or default hang after the term.
bool atom_of(actions_ctx& in, const tree_cell* term, const token* t,
             symbol_id& out, int hung = 0) {
  term_value v = eval_term(in, term, t, hung);
  if (v.failed) return false;
  out = atom_value(in, scalar(in, v.result));
  return !in.out.action_error;
}

void act_openfile(actions_ctx& in, const tree_cell* action, const token* t) {
  const tree_cell* name_term = tc_left(action);
  const tree_cell* file_term = term_follower(name_term, 2);
  const tree_cell* dir = last_left(name_term);
  symbol_id name, file;
  if (!file_term || !atom_of(in, name_term, t, name, 2) ||
      !atom_of(in, file_term, t, file, 1))
    return;
  const stream_direction d =
      dir->kind == code::kw_in ? stream_direction::in : stream_direction::out;
  if (!stream_open(in, d, file, name)) in.out.action_error = true;
}

void act_closefile(actions_ctx& in, const tree_cell* action, const token* t) {
  for (const tree_cell* c = tc_left(action); c; c = tc_right(c)) {
    symbol_id name;
    if (!atom_of(in, c, t, name)) return;
    list_cell one{code::int_elem, {}, nullptr};
    one.i = name;
    stream_close(in, &one);
  }
}

void act_default(actions_ctx& in, const tree_cell* action, const token* t) {
  const tree_cell* name_term = tc_left(action);
  const tree_cell* which = last_left(name_term);
  symbol_id name;
  if (!atom_of(in, name_term, t, name, 1)) return;
  const default_stream d = which->kind == code::kw_trace ? default_stream::trace
                           : which->kind == code::kw_write
                               ? default_stream::write
                               : default_stream::accept;
  if (!set_default(in, name, d)) in.out.action_error = true;
}

// Appends a result's values to the value table; past its size the
// run-time error "fora do limite" (and false), never a value dropped.
bool push_values(actions_ctx& in, const term_result* r) {
  if (!r) return true;
  bool ok = true;
  if (r->tag == code::constant) {
    ok = value_table_push(in, r->value);
  } else if (r->vec) {
    for (int i = 0; i < r->vec->count && ok; ++i)
      ok = value_table_push(in, r->vec->elems[i]);
  }
  if (!ok) run_error(in, "fora do limite");
  return ok;
}

void act_return(actions_ctx& in, const tree_cell* action, const token* t) {
  in.ext.value_last = -1;
  for (const tree_cell* c = tc_left(action); c; c = tc_right(c)) {
    term_value v = eval_term(in, c, t);
    if (v.failed || !push_values(in, v.result)) return;
  }
  in.out.halt_requested = true;
}

}  // namespace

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

term_value eval_term(actions_ctx& in, const tree_cell* term, const token* t,
                     int hung) {
  if (!term) return {};
  if (term->kind == code::constant)
    return {make_constant(in, tc_value_as<value_cell>(term)), false};
  if (term->kind == code::variable)
    return {eval_var(in, tc_value_as<var_def>(term), t), false};
  return o_functact(in, term, t, hung);
}

wme* eval_designator(actions_ctx& in, const tree_cell* term, const token* t) {
  int n;
  if (term && term->kind == code::constant) {
    n = int_value(in, tc_value_as<value_cell>(term));
    if (in.out.action_error) return nullptr;
  } else if (term && term->kind == code::variable) {
    const var_def* v = tc_value_as<var_def>(term);
    if (v->kind == var_kind::made) {
      if (v->binding) return static_cast<wme*>(v->binding);
      run_error(in, "condicao inexistente");
      return nullptr;
    }
    n = v->ce;
  } else {
    run_error(in, "designador errado");
    return nullptr;
  }
  if (t && n >= 1 && n <= t->count) return t->elems[n];
  run_error(in, "condicao inexistente");
  return nullptr;
}

term_value call_external(actions_ctx& in, const tree_cell* call_cell,
                         const token* t, int hung) {
  in.ext.value_last = -1;
  for (const tree_cell* c = optional_operand(call_cell, hung); c;
       c = tc_right(c)) {
    term_value v = eval_term(in, c, t);
    if (v.failed) return v;
    if (!push_values(in, v.result)) return {nullptr, true};
  }
  in.ext.result_last = -1;
  // An image may name a function that no extension of this session gives.
  const ext_entry* e = tc_value_as<ext_entry>(call_cell);
  if (!e || !e->fn) {
    run_error(in, "funcao nao definida");
    return {nullptr, true};
  }
  e->fn(in);
  int last = in.ext.result_last;
  if (last >= value_table_size) last = value_table_size - 1;
  return {
      make_vector_result(in, vector_from_array(in, in.ext.result_table, last)),
      in.out.action_error};
}

void restore_bindings(actions_ctx&, list_cell* vars) {
  while (vars) {
    var_def* v = nullptr;
    vars = next_ptr_as(vars, v);
    v->kind = v->matched_kind;
    if (v->kind == var_kind::bound || v->kind == var_kind::made)
      v->binding = nullptr;
  }
}

bool o_act(actions_ctx& in, const tree_cell* actions, const token* t) {
  for (const tree_cell* a = actions; a; a = tc_right(a)) {
    switch (a->kind) {
      case code::kw_make:
        act_make(in, a, t);
        break;
      case code::kw_remove:
        act_remove(in, a, t);
        break;
      case code::kw_modify:
        act_modify(in, a, t);
        break;
      case code::kw_halt:
        in.out.halt_requested = true;
        break;
      case code::kw_bind:
        act_bind(in, a, t);
        break;
      case code::kw_cbind:
        act_cbind(in, a);
        break;
      case code::kw_call:
        call_external(in, tc_left(a), t);
        break;
      case code::kw_write:
        act_write(in, a, t);
        break;
      case code::kw_openfile:
        act_openfile(in, a, t);
        break;
      case code::kw_closefile:
        act_closefile(in, a, t);
        break;
      case code::kw_return:
        act_return(in, a, t);
        break;
      case code::kw_default:
        act_default(in, a, t);
        break;
      default:
        fatal(in, ">>> erro interno: o_act\n", 1);
    }
    if (in.out.action_error) return false;
  }
  // Output the firing could not write stops it as a run-time error does.
  return check_output(in, false);
}

}  // namespace ops5
