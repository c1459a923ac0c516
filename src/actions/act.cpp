// Action execution: o_act runs one production's action code for one
// instantiation.
//
// Invariants: every working-memory change goes through pumpwme as it is
// made, so the conflict set is current after each action; an element is
// never pumped out or released twice (a remove or modify of an element
// that is no longer live skips it); removed elements stay in wm_list, not
// live, until the cycle releases or records them after the firing; no
// element gets a position above 125.
#include "actions/act.h"

#include "compiler/rhs.h"
#include "core/interp.h"
#include "match/pump.h"
#include "shell/wm_commands.h"

namespace ops5 {

namespace {

constexpr int max_position = max_fields - 1;  // 125

bool is_simple(const tree_cell* c) {
  return c && (c->kind == code::constant || c->kind == code::variable);
}

const tree_cell* last_left(const tree_cell* c) {
  while (c && tc_left(c)) c = tc_left(c);
  return c;
}

// Prepends one (position, value) pair: applied last-written first, so the
// value written first for a position wins.
list_cell* push_pair(interp& in, list_cell* pairs, int p, value_cell* v) {
  pairs = prepend_ptr(in, pairs, v);
  return prepend_int(in, pairs, p);
}

// Steps shared by make and modify: the pairs of a chain of position cells.
// False after a run-time error (the pairs built so far are in `pairs`).
bool collect_pairs(interp& in, const tree_cell* cell, const token* t,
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
    if (p > max_position) {
      run_error(in, "fora do limite");
      return false;
    }
    if (p > highest) highest = p;
    term_result* r = eval_term(in, tc_left(cell), t);
    if (in.out.action_error) return false;
    if (!r) continue;
    if (r->tag == code::constant) {
      pairs = push_pair(in, pairs, p, r->value);
    } else if (r->vec) {
      int last = p + r->vec->count - 1;
      if (last > max_position) {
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

void note_made(interp& in, wme* w) {
  if (!in.opt.history_on) return;
  history_slot& s = in.cycle.ring[in.cycle.ring_index];
  s.made = new_mem_cell(in, w, s.made);
}

void note_removed(interp& in, wme* w) {
  in.cycle.removed_list = new_mem_cell(in, w, in.cycle.removed_list);
  w->live = 0;
}

void act_make(interp& in, const tree_cell* action, const token* t) {
  list_cell* pairs = nullptr;
  int highest = -1;
  if (collect_pairs(in, tc_left(action), t, pairs, highest) && pairs) {
    wme* w = make_wme(in, pairs, highest);
    pumpwme(in, code::add, w);
    note_made(in, w);
  }
  free_list(in, pairs);
}

void act_modify(interp& in, const tree_cell* action, const token* t) {
  const tree_cell* des = tc_left(action);
  wme* old = eval_designator(in, des, t);
  if (!old || !old->live) return;
  list_cell* pairs = nullptr;
  int highest = -1;
  if (collect_pairs(in, tc_left(des), t, pairs, highest)) {
    wme* w = copy_wme(in, old, pairs, highest);
    pumpwme(in, code::del, old);
    pumpwme(in, code::add, w);
    note_made(in, w);
    note_removed(in, old);
  }
  free_list(in, pairs);
}

void act_remove(interp& in, const tree_cell* action, const token* t) {
  for (const tree_cell* d = tc_left(action); d; d = tc_right(d)) {
    wme* w = eval_designator(in, d, t);
    if (!w) return;
    if (!w->live) continue;
    pumpwme(in, code::del, w);
    note_removed(in, w);
  }
}

void act_bind(interp& in, const tree_cell* action, const token* t) {
  const tree_cell* var = tc_left(action);
  var_def* v = tc_value_as<var_def>(var);
  const tree_cell* first = tc_right(var);
  term_result* r;
  if (!first) {
    r = make_constant(in, atom_cell(in, genatom(in)));
  } else if (!tc_right(first)) {
    r = eval_term(in, first, t);
    if (in.out.action_error) return;
  } else {
    value_cell* vals[max_vector];
    int n = 0;
    for (const tree_cell* c = first; c; c = tc_right(c)) {
      value_cell* s = scalar(in, eval_term(in, c, t));
      if (in.out.action_error) return;
      if (n < max_vector) vals[n++] = s;
    }
    r = make_vector_result(in, vector_from_array(in, vals, n - 1));
  }
  v->kind = 3;
  v->binding = r;
}

void act_cbind(interp& in, const tree_cell* action) {
  var_def* v = tc_value_as<var_def>(tc_left(action));
  v->kind = 4;
  v->binding = last_wme(in);
}

// Writes one result of a write action; `blank` adds the blank after it.
void write_result(interp& in, FILE* f, const term_result* r, bool blank) {
  print_result(in, f, r);
  if (blank) {
    fputc(' ', f);
    advance_column(in.out, 1);
  }
}

void act_write(interp& in, const tree_cell* action, const token* t) {
  FILE* f = in.out.write_stream;
  const tree_cell* c = tc_left(action);
  if (!c) return;
  term_result* r = eval_term(in, c, t);
  if (in.out.action_error) return;
  if (r && r->tag == code::constant && is_atom(r->value)) {
    if (stream_entry* e = stream_find(in, r->value->atom)) f = e->src.stream;
  }
  if (r) write_result(in, f, r, r->tag == code::constant);
  for (c = tc_right(c); c; c = tc_right(c)) {
    r = eval_term(in, c, t);
    if (in.out.action_error) return;
    if (r) write_result(in, f, r, true);
  }
}

// The atom of a term's scalar; "esperado atomo" (and false) otherwise.
bool atom_of(interp& in, const tree_cell* term, const token* t,
             symbol_id& out) {
  value_cell* s = scalar(in, eval_term(in, term, t));
  if (in.out.action_error) return false;
  out = atom_value(in, s);
  return !in.out.action_error;
}

// Evaluates a term of openfile or default to an atom, with `hung` items
// hanging after it.
bool hung_atom_of(interp& in, const tree_cell* term, const token* t, int hung,
                  symbol_id& out) {
  in.act.hung = hung;
  bool ok = atom_of(in, term, t, out);
  in.act.hung = 0;
  return ok;
}

void act_openfile(interp& in, const tree_cell* action, const token* t) {
  const tree_cell* name_term = tc_left(action);
  const tree_cell* file_term = term_follower(name_term, 2);
  const tree_cell* dir = last_left(name_term);
  symbol_id name, file;
  if (!file_term || !hung_atom_of(in, name_term, t, 2, name) ||
      !hung_atom_of(in, file_term, t, 1, file))
    return;
  if (!stream_open(in, dir->kind, file, name)) in.out.action_error = true;
}

void act_closefile(interp& in, const tree_cell* action, const token* t) {
  for (const tree_cell* c = tc_left(action); c; c = tc_right(c)) {
    symbol_id name;
    if (!atom_of(in, c, t, name)) return;
    list_cell one{code::int_elem, {}, nullptr};
    one.i = name;
    stream_close(in, &one);
  }
}

void act_default(interp& in, const tree_cell* action, const token* t) {
  const tree_cell* name_term = tc_left(action);
  const tree_cell* which = last_left(name_term);
  symbol_id name;
  if (!hung_atom_of(in, name_term, t, 1, name)) return;
  if (!set_default(in, name, which->kind)) in.out.action_error = true;
}

// Appends a result's values to the value table (cut at its size).
void push_values(interp& in, const term_result* r) {
  if (!r) return;
  if (r->tag == code::constant) {
    value_table_push(in, r->value);
  } else if (r->vec) {
    for (int i = 0; i < r->vec->count; ++i)
      value_table_push(in, r->vec->elems[i]);
  }
}

void act_return(interp& in, const tree_cell* action, const token* t) {
  in.ext.value_last = -1;
  for (const tree_cell* c = tc_left(action); c; c = tc_right(c)) {
    term_result* r = eval_term(in, c, t);
    if (in.out.action_error) return;
    push_values(in, r);
  }
  in.out.halt_requested = true;
}

}  // namespace

term_result* eval_var(interp& in, const var_def* v, const token* t) {
  if (v->kind == 3) return static_cast<term_result*>(v->binding);
  if (v->kind == 4) {
    // An element variable read as a value: its class name.
    const wme* w = static_cast<const wme*>(v->binding);
    return make_constant(in, w ? wme_value(in, w, 0) : in.values.nil_cell);
  }
  if (!t || v->ce < 1 || v->ce > t->count)
    return make_constant(in, in.values.nil_cell);
  return make_constant(in, wme_value(in, t->elems[v->ce], v->field));
}

term_result* eval_term(interp& in, const tree_cell* term, const token* t) {
  if (!term) return nullptr;
  if (term->kind == code::constant)
    return make_constant(in, tc_value_as<value_cell>(term));
  if (term->kind == code::variable)
    return eval_var(in, tc_value_as<var_def>(term), t);
  return o_functact(in, term, t);
}

wme* eval_designator(interp& in, const tree_cell* term, const token* t) {
  int n;
  if (term && term->kind == code::constant) {
    n = int_value(in, tc_value_as<value_cell>(term));
    if (in.out.action_error) return nullptr;
  } else if (term && term->kind == code::variable) {
    const var_def* v = tc_value_as<var_def>(term);
    if (v->kind == 4) {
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

const tree_cell* first_operand(const interp& in, const tree_cell* fn) {
  const tree_cell* op = tc_left(fn);
  if (!is_simple(op)) return nullptr;
  // With items hung after the term, a simple value below it is its operand
  // unless it is the file term itself, which the direction follows at once.
  if (in.act.hung >= 2) return tc_left(op) != last_left(fn) ? op : nullptr;
  return op;
}

term_result* call_external(interp& in, const tree_cell* call_cell,
                           const token* t) {
  in.ext.value_last = -1;
  for (const tree_cell* c = first_operand(in, call_cell); c; c = tc_right(c)) {
    term_result* r = eval_term(in, c, t);
    if (in.out.action_error) return nullptr;
    push_values(in, r);
  }
  in.ext.result_last = -1;
  // An image may name a function that no extension of this session gives.
  const ext_entry* e = tc_value_as<ext_entry>(call_cell);
  if (!e || !e->fn) {
    run_error(in, "funcao nao definida");
    return nullptr;
  }
  e->fn(in);
  int last = in.ext.result_last;
  if (last >= value_table_size) last = value_table_size - 1;
  return make_vector_result(in,
                            vector_from_array(in, in.ext.result_table, last));
}

void restore_bindings(interp&, list_cell* vars) {
  while (vars) {
    var_def* v = nullptr;
    vars = next_ptr_as(vars, v);
    v->kind = v->matched_kind;
    if (v->kind == 3 || v->kind == 4) v->binding = nullptr;
  }
}

bool o_act(interp& in, const tree_cell* actions, const token* t) {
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

int cmd_call(interp& in) {
  next_token(in);
  if (in.reader.tok.code != code::atom) {
    report_error_token(in, 47);
    return 0;
  }
  ext_entry* e = external_lookup(in, intern_token(in));
  if (!e || !e->fn) {
    report_error_token(in, 11);
    return 0;
  }
  tree_cell* call = new_tree_cell(in, code::ext_fn_cell, e);
  next_token(in);
  bool ok = true;
  while (in.reader.tok.code != code::rparen) {
    tree_cell* c = parse_constant(in);
    if (!c) {
      ok = false;
      break;
    }
    set_left(call, append_right(tc_left(call), c));
  }
  if (ok) {
    in.out.action_error = false;
    // Evaluated as a function term: a run-time error of the function gets
    // the term's context line and fails the form.  The cells it makes for
    // its results are temporaries, swept as a firing's are.
    tree_cell* term = new_tree_cell(in, code::kw_call, nullptr);
    set_left(term, call);
    in.out.running = true;
    ok = o_functact(in, term, nullptr) != nullptr;
    in.out.running = false;
    sweep_temporaries(in);
    release_temporaries(in);
    set_left(term, nullptr);
    release_tree(in, term);
  }
  // The parsed constants hold one reference each.
  for (const tree_cell* c = tc_left(call); c; c = tc_right(c))
    release_cell(in, tc_value_as<value_cell>(c));
  release_tree(in, call);
  return ok ? 1 : 0;
}

}  // namespace ops5
