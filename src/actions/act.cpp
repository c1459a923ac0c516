// Action execution: run_actions runs one production's action code for one
// instantiation.
//
// Invariants: every working-memory change goes through propagate_change as
// it is made, so the conflict set is current after each action; an element is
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
#include "compiler/action_code.h"
#include "compiler/decls.h"
#include "compiler/vars.h"
#include "core/lists.h"
#include "core/output.h"
#include "core/values.h"
#include "match/history.h"
#include "match/json_trace.h"
#include "match/pump.h"
#include "match/wm.h"

namespace ops5 {

namespace {

// Prepends one (position, value) pair: applied last-written first, so the
// value written first for a position wins.
// The field an item names; false after a run-time error.
bool item_position(actions_ctx& in, const field_item& item, const token* t,
                   int& highest, int& p) {
  switch (item.where) {
    case position_kind::next:
      p = ++highest;
      return true;
    case position_kind::at:
      p = item.position;
      return true;
    case position_kind::named_by:
      break;
  }
  value_cell* s = scalar(in, eval_var(in, item.var, t));
  if (in.eval.action_error) return false;
  if (s->tag == code::integer) {
    p = static_cast<uint8_t>(s->ival);
  } else if (s->tag == code::atom) {
    attr_def* a = find_attr(in, s->atom);
    if (!a) {
      p = highest + 1;
    } else if (a->index == 0) {
      run_error(in, "fora do limite");
      return false;
    } else {
      p = a->index;
    }
  } else {
    run_error(in, "esperado atomo");
    return false;
  }
  return true;
}

// Steps shared by make and modify: the values of their items, in the
// order written, appended to `written`.  False after a run-time error.
bool collect_written(actions_ctx& in, const action_code& code,
                     record_list<field_item> items, const token* t,
                     std::vector<field_value>& written, int& highest) {
  for (const field_item& item : code.of(items)) {
    int p;
    if (!item_position(in, item, t, highest, p)) return false;
    if (p > max_field) {
      run_error(in, "fora do limite");
      return false;
    }
    if (p > highest) highest = p;
    term_value v = eval_term(in, code, item.value, t);
    if (v.failed) return false;
    term_result* r = v.result;
    if (!r) continue;
    if (r->kind == result_kind::constant) {
      written.push_back({p, r->value});
    } else if (r->vec) {
      int last = p + r->vec->count - 1;
      if (last > max_field) {
        run_error(in, "fora do limite");
        return false;
      }
      for (int i = 0; i < r->vec->count; ++i)
        written.push_back({p + i, r->vec->elems[i]});
      if (last > highest) highest = last;
    }
  }
  return true;
}

// The values one make or modify writes: the end of the shared buffer from
// where it stood, given back when the action is done, so an evaluation
// inside another leaves the outer one's values in place.
struct written_values {
  std::vector<field_value>& values;
  const size_t from;

  explicit written_values(actions_ctx& in)
      : values(in.act.written), from(in.act.written.size()) {}
  ~written_values() { values.resize(from); }
  written_values(const written_values&) = delete;
  written_values& operator=(const written_values&) = delete;
  bool any() const { return values.size() > from; }
  std::span<const field_value> span() const {
    return std::span<const field_value>(values).subspan(from);
  }
};

// The run-time error of a session whose time tags are spent.
bool tag_left(actions_ctx& in) {
  if (time_tag_left(in)) return true;
  run_error(in, (std::string("fora do limite: ") + time_tags_spent).c_str());
  return false;
}

void act_make(actions_ctx& in, const action_code& code, const make_action& a,
              const token* t) {
  if (!tag_left(in)) return;
  written_values written(in);
  int highest = -1;
  if (collect_written(in, code, a.items, t, written.values, highest) &&
      written.any()) {
    wme* w = make_wme(in, written.span(), highest);
    propagate_change(in, code::add, w);
    if (in.json.file) json_trace_make(in, w);
    history_note_made(in, w);
  }
}

void act_modify(actions_ctx& in, const action_code& code,
                const modify_action& a, const token* t) {
  wme* old = eval_designator(in, a.element, t);
  if (!old || !old->live || !tag_left(in)) return;
  written_values written(in);
  int highest = -1;
  if (collect_written(in, code, a.items, t, written.values, highest)) {
    wme* w = copy_wme(in, old, written.span(), highest);
    propagate_change(in, code::del, old);
    propagate_change(in, code::add, w);
    if (in.json.file) {
      json_trace_remove(in, old);
      json_trace_make(in, w);
    }
    history_note_made(in, w);
    history_note_removed(in, old);
  }
}

void act_remove(actions_ctx& in, const action_code& code,
                const remove_action& a, const token* t) {
  for (const operand& d : code.of(a.elements)) {
    wme* w = eval_designator(in, d, t);
    if (!w) return;
    if (!w->live) continue;
    propagate_change(in, code::del, w);
    if (in.json.file) json_trace_remove(in, w);
    history_note_removed(in, w);
  }
}

void act_bind(actions_ctx& in, const action_code& code, const bind_action& a,
              const token* t) {
  std::span<const term> values = code.of(a.values);
  term_result* r;
  if (values.empty()) {
    r = make_constant(in, atom_cell(in, genatom(in)));
  } else if (values.size() == 1) {
    term_value one = eval_term(in, code, values[0], t);
    if (one.failed) return;
    r = one.result;
  } else {
    value_cell* vals[max_vector];
    int n = 0;
    for (const term& x : values) {
      term_value e = eval_term(in, code, x, t);
      if (e.failed) return;
      if (n == max_vector) {  // the compiler refuses more; an image may not
        run_error(in, "fora do limite");
        return;
      }
      vals[n++] = scalar(in, e.result);
    }
    r = make_vector_result(in, vector_from_array(in, vals, n - 1));
  }
  a.var->kind = var_kind::bound;
  a.var->binding = r;
}

void act_cbind(actions_ctx& in, const cbind_action& a) {
  a.var->kind = var_kind::made;
  a.var->binding = last_wme(in);
}

// The values of terms, in the value table from its start (the arguments
// of an external function, the results of return); false after a
// run-time error.
bool fill_value_table(actions_ctx& in, const action_code& code,
                      record_list<term> terms, const token* t) {
  in.ext.value_last = -1;
  for (const term& x : code.of(terms)) {
    term_value v = eval_term(in, code, x, t);
    if (v.failed || !push_values(in, v.result)) return false;
  }
  return true;
}

void act_call(actions_ctx& in, const action_code& code, const call_action& a,
              const token* t) {
  if (fill_value_table(in, code, a.args, t)) call_external(in, a.fn);
}

// Writes one result of a write action; `blank` adds the blank after it.
void write_result(actions_ctx& in, FILE* f, const term_result* r, bool blank) {
  print_result(in, f, r);
  if (blank) {
    fputc(' ', f);
    advance_column(in.out, 1);
  }
}

void act_write(actions_ctx& in, const action_code& code, const terms_action& a,
               const token* t) {
  FILE* f = in.out.write_stream;
  std::span<const term> terms = code.of(a.terms);
  if (terms.empty()) return;
  term_value v = eval_term(in, code, terms[0], t);
  if (v.failed) return;
  term_result* r = v.result;
  if (r && r->kind == result_kind::constant && is_atom(r->value)) {
    if (stream_entry* e = stream_find(in, r->value->atom)) f = e->src.stream;
  }
  if (r) write_result(in, f, r, r->kind == result_kind::constant);
  for (const term& x : terms.subspan(1)) {
    v = eval_term(in, code, x, t);
    if (v.failed) return;
    if (v.result) write_result(in, f, v.result, true);
  }
}

// The atom of a term's scalar; "esperado atomo" (and false) otherwise.
bool atom_of(actions_ctx& in, const action_code& code, const term& x,
             const token* t, symbol_id& out) {
  term_value v = eval_term(in, code, x, t);
  if (v.failed) return false;
  out = atom_value(in, scalar(in, v.result));
  return !in.eval.action_error;
}

void act_openfile(actions_ctx& in, const action_code& code,
                  const openfile_action& a, const token* t) {
  symbol_id name, file;
  if (!atom_of(in, code, code.term_at(a.name), t, name) ||
      !atom_of(in, code, code.term_at(a.file), t, file))
    return;
  if (!stream_open(in, a.direction, file, name)) in.eval.action_error = true;
}

void act_closefile(actions_ctx& in, const action_code& code,
                   const terms_action& a, const token* t) {
  for (const term& x : code.of(a.terms)) {
    symbol_id name;
    if (!atom_of(in, code, x, t, name)) return;
    stream_close(in, name);
  }
}

void act_default(actions_ctx& in, const action_code& code,
                 const default_action& a, const token* t) {
  symbol_id name;
  if (!atom_of(in, code, code.term_at(a.name), t, name)) return;
  if (!set_default(in, name, a.which)) in.eval.action_error = true;
}

void act_return(actions_ctx& in, const action_code& code, const terms_action& a,
                const token* t) {
  if (fill_value_table(in, code, a.terms, t)) in.act.halt_requested = true;
}

}  // namespace

void restore_bindings(actions_ctx&, list_cell* vars) {
  while (vars) {
    var_def* v = nullptr;
    vars = next_ptr_as(vars, v);
    // The kind is restored first, and the test below looks at the restored one. A variable that
    // only an action can set loses its value, so nothing is carried over from the previous firing.
    v->kind = v->matched_kind;
    if (v->kind == var_kind::bound || v->kind == var_kind::made)
      v->binding = nullptr;
  }
}

bool run_actions(actions_ctx& in, const action_code& code, const token* t) {
  for (const action& a : code.actions) {
    switch (a.kind) {
      case action_kind::make:
        act_make(in, code, a.make, t);
        break;
      case action_kind::remove:
        act_remove(in, code, a.remove, t);
        break;
      case action_kind::modify:
        act_modify(in, code, a.modify, t);
        break;
      case action_kind::halt:
        in.act.halt_requested = true;
        break;
      case action_kind::bind:
        act_bind(in, code, a.bind, t);
        break;
      case action_kind::cbind:
        act_cbind(in, a.cbind);
        break;
      case action_kind::call:
        act_call(in, code, a.call, t);
        break;
      case action_kind::write:
        act_write(in, code, a.terms, t);
        break;
      case action_kind::openfile:
        act_openfile(in, code, a.openfile, t);
        break;
      case action_kind::closefile:
        act_closefile(in, code, a.terms, t);
        break;
      case action_kind::return_:
        act_return(in, code, a.terms, t);
        break;
      case action_kind::default_:
        act_default(in, code, a.default_to, t);
        break;
    }
    if (in.eval.action_error) return false;
  }
  // Output the firing could not write stops it as a run-time error does.
  return check_output(in, false);
}

}  // namespace ops5
