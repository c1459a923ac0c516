// The top-level make, remove, wm and ppwm, and working-memory patterns.
//
// A pattern is a chain (by right) of element cells whose kind is the field
// designator and whose left child is a constant cell holding one counted
// reference to its value; free_pattern gives both back.  Nothing a command
// builds outlives the call.
#include "match/wm_commands.h"

#include "interp.h"
#include "match/history.h"
#include "match/pump.h"

namespace ops5 {

namespace {

const current_token& tok(const interp& in) {
  return in.reader.tok;
}

tree_cell* element_cell(interp& in, uint8_t designator, tree_cell* constant) {
  tree_cell* e = new_tree_cell(in, designator, nullptr);
  set_left(e, constant);
  return e;
}

// Appends to a list through its last link.
void append_at(list_cell**& end, list_cell* c) {
  *end = c;
  end = &c->next;
}

// Reads time tags up to ')'; false after a reported error (list freed).
bool read_time_tags(interp& in, list_cell*& tags) {
  tags = nullptr;
  list_cell** end = &tags;
  while (token_is_number(in)) {
    int32_t v = token_number(in);
    if (v < 0) {
      report_error_token(in, 28);
      free_list(in, tags);
      tags = nullptr;
      return false;
    }
    append_at(end, int_element(in, v));
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) {
    free_list(in, tags);
    tags = nullptr;
    return false;
  }
  return true;
}

void remove_element(interp& in, wme* w) {
  pumpwme(in, code::del, w);
  history_forget_made(in, w);  // back must not release it a second time
  release_wme(in, w);
}

}  // namespace

tree_cell* parse_constant(interp& in) {
  value_cell* v = nullptr;
  switch (tok(in).code) {
    case code::atom:
      v = atom_cell(in, intern_token(in));
      break;
    case code::integer:
      v = int_cell(in, tok(in).ivalue);
      break;
    case code::flt:
      v = float_cell(in, tok(in).fvalue);
      break;
    default:
      report_error_token(in, 34);
      return nullptr;
  }
  hold_cell(v);
  next_token(in);
  return new_tree_cell(in, code::constant, v);
}

tree_cell* parse_field(interp& in) {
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

tree_cell* parse_pattern(interp& in) {
  tree_cell* list = nullptr;
  if (tok(in).code == code::atom) {
    symbol_id id = intern_token(in);
    if (find_class(in, id)) {
      value_cell* v = atom_cell(in, id);
      hold_cell(v);
      list = element_cell(in, 0, new_tree_cell(in, code::constant, v));
      next_token(in);
    }
  }
  while (tok(in).code != code::rparen && tok(in).code != code::eof) {
    tree_cell* e = parse_field(in);
    if (!e) {
      free_pattern(in, list);
      return nullptr;
    }
    list = list ? append_right(list, e) : e;
  }
  return list;
}

void free_pattern(interp& in, tree_cell* pattern) {
  for (tree_cell* e = pattern; e; e = tc_right(e)) {
    tree_cell* c = tc_left(e);
    value_cell* v = c ? tc_value_as<value_cell>(c) : nullptr;
    if (!v) continue;
    // A shared atom cell stays in the sharing table whatever its count,
    // so it must not reach the free list from here.
    if (in.values.atom_sharing && v->tag == code::atom && v->refs <= 1)
      --v->refs;
    else
      release_cell(in, v);
  }
  if (pattern) release_tree(in, pattern);
}

void list_wm(interp& in, list_cell* tags) {
  FILE* f = in.out.write_stream;
  if (!tags) {
    for (wme* w = live_first(in); w; w = live_next(in)) print_wme(in, f, w);
    return;
  }
  while (tags) {
    int32_t tag = 0;
    tags = next_int(tags, tag);
    if (wme* w = find_live(in, tag)) print_wme(in, f, w);
  }
}

void list_matching_wm(interp& in, list_cell* pairs) {
  for (wme* w = live_first(in); w; w = live_next(in)) {
    bool all = true;
    int i = 0;
    for (list_cell* c = pairs; c && all;) {
      int32_t d = 0;
      value_cell* v = nullptr;
      c = next_int(c, d);
      if (!c) break;
      c = next_ptr_as(c, v);
      if (d < code::next_field) i = d;
      all = o_const_comp(in, code::eq, wme_value(in, w, i), v) != 0;
      ++i;
    }
    if (all) print_wme(in, in.out.write_stream, w);
  }
}

namespace {

// A pattern and the ')' that closes its form; null (nothing kept) otherwise.
tree_cell* pattern_to_close(interp& in) {
  tree_cell* pattern = parse_pattern(in);
  if (!pattern) return nullptr;
  if (!expect_token(in, code::rparen)) {
    free_pattern(in, pattern);
    return nullptr;
  }
  return pattern;
}

}  // namespace

int cmd_make(interp& in) {
  if (in.decls.declarations_open) {
    report_error(in, 41, "");
    return 0;
  }
  next_token(in);
  tree_cell* pattern = pattern_to_close(in);
  if (!pattern) return 0;
  // Pairs go on at the front, so the value written first is applied last
  // and stays.
  list_cell* pairs = nullptr;
  int top = -1;
  bool fits = true;
  for (tree_cell* e = pattern; e; e = tc_right(e)) {
    int p = e->kind == code::next_field ? top + 1 : e->kind;
    if (p > top) top = p;
    if (top >= max_fields) {
      fits = false;
      break;
    }
    pairs = prepend_ptr(in, pairs, tc_value(tc_left(e)));
    pairs = prepend_int(in, pairs, p);
  }
  if (!fits) {
    report_error(in, 31, "");
  } else {
    pumpwme(in, code::add, make_wme(in, pairs, top));
  }
  free_list(in, pairs);
  free_pattern(in, pattern);
  return fits ? 1 : 0;
}

int cmd_remove(interp& in) {
  next_token(in);
  list_cell* tags = nullptr;
  if (tok(in).code == code::times) {
    next_token(in);
    if (!expect_token(in, code::rparen)) return 0;
  } else if (!read_time_tags(in, tags)) {
    return 0;
  }
  if (!tags) {
    for (wme* w = live_first(in); w; w = live_next(in)) remove_element(in, w);
    return 1;
  }
  for (list_cell* c = tags; c;) {
    int32_t tag = 0;
    c = next_int(c, tag);
    if (wme* w = find_live(in, tag)) remove_element(in, w);
  }
  free_list(in, tags);
  return 1;
}

int cmd_wm(interp& in) {
  next_token(in);
  list_cell* tags = nullptr;
  if (!read_time_tags(in, tags)) return 0;
  list_wm(in, tags);
  free_list(in, tags);
  return 1;
}

int cmd_ppwm(interp& in) {
  next_token(in);
  if (tok(in).code == code::rparen) {
    list_wm(in, nullptr);
    return 1;
  }
  tree_cell* pattern = pattern_to_close(in);
  if (!pattern) return 0;
  list_cell* pairs = nullptr;
  list_cell** end = &pairs;
  for (tree_cell* e = pattern; e; e = tc_right(e)) {
    append_at(end, int_element(in, e->kind));
    append_at(end, ptr_element(in, tc_value(tc_left(e))));
  }
  list_matching_wm(in, pairs);
  free_list(in, pairs);
  free_pattern(in, pattern);
  return 1;
}

}  // namespace ops5
