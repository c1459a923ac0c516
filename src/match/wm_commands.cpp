// The top-level make, remove, wm and ppwm.
//
// Nothing a command builds outlives the call: its pattern and its lists
// go back before it returns.
#include "match/wm_commands.h"

#include <vector>

#include "compiler/context.h"
#include "compiler/decls.h"
#include "compiler/patterns.h"
#include "core/lists.h"
#include "core/values.h"
#include "match/context.h"
#include "match/history.h"
#include "match/json_trace.h"
#include "match/pump.h"
#include "match/wm.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

const current_token& tok(const match_ctx& in) {
  return in.reader.tok;
}

// Appends to a list through its last link.
void append_at(list_cell**& end, list_cell* c) {
  *end = c;
  // `end` starts at the caller's head pointer, so the first append sets the head and later ones
  // set the previous cell's link, with no special case for an empty list.
  end = &c->next;
}

// Reads time tags up to ')'; false after a reported error (list freed).
bool read_time_tags(match_ctx& in, list_cell*& tags) {
  // A bare ')' succeeds with `tags` null, which the callers read as every live element. On failure
  // `tags` is null again, so a caller returning early has nothing to free and cannot free the list
  // twice.
  tags = nullptr;
  list_cell** end = &tags;
  while (token_is_number(in)) {
    int32_t v = token_number(in);
    if (v < 0) {
      report_error_token(in, err::negative);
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

// Given tags are printed in the order typed: a repeated tag prints its element again, and a tag
// with no live element is passed over silently. The list is only read; the caller frees it.
void list_wm(match_ctx& in, list_cell* tags) {
  FILE* f = in.out.write_stream;
  if (!tags) {
    for (wme* w : live_elements(in)) print_wme(in, f, w);
    return;
  }
  while (tags) {
    int32_t tag = 0;
    tags = next_int(tags, tag);
    if (wme* w = find_live(in, tag)) print_wme(in, f, w);
  }
}

// Prints the live elements whose values equal every pattern field, stopping at an element's first
// mismatch. A position beyond the element compares as nil.
void list_matching_wm(match_ctx& in, const wm_pattern& pattern) {
  for (wme* w : live_elements(in)) {
    bool all = true;
    int i = 0;
    for (const pattern_field& f : pattern.fields()) {
      // A designator below next_field names a position; otherwise the field takes the one after
      // the last compared. Designators 3, next_field compare positions 3 and 4.
      if (f.designator < code::next_field) i = f.designator;
      all = o_const_comp(in, code::eq, wme_value(in, w, i), f.value) != 0;
      if (!all) break;
      ++i;
    }
    if (all) print_wme(in, in.out.write_stream, w);
  }
}

// A pattern, not empty, and the ')' that closes its form.
bool pattern_to_close(match_ctx& in, wm_pattern& pattern) {
  return parse_wm_pattern(in, pattern) && !pattern.empty() &&
         expect_token(in, code::rparen);
}

}  // namespace

bool make_allowed(match_ctx& in) {
  if (!in.decls.declarations_open) return true;
  report_error(in, err::make_before_production, "");
  return false;
}

// Both refusals come before make_wme, so a pattern that is turned down leaves working memory and
// the network untouched.
wme* make_from_pattern(match_ctx& in, const wm_pattern& pattern) {
  std::vector<field_value> written;
  int top = -1;
  for (const pattern_field& f : pattern.fields()) {
    // next_field goes one past the highest position so far, not past the last one written:
    // next_field, 5, 2, next_field give positions 0, 5, 2, 6.
    int p = f.designator == code::next_field ? top + 1 : f.designator;
    if (p > top) top = p;
    if (top > max_field) {
      report_error(in, err::out_of_range, "");
      return nullptr;
    }
    written.push_back({p, f.value});
  }
  // make_wme requires a tag to be left, so this must be asked first.
  if (!time_tag_left(in)) {
    report_error(in, err::out_of_range, time_tags_spent);
    return nullptr;
  }
  wme* w = make_wme(in, written, top);
  propagate_change(in, code::add, w);
  if (in.json.file) json_trace_make(in, w);
  return w;
}

// The release comes last because the network, the trace and the history are all still handed w.
void remove_element(match_ctx& in, wme* w) {
  propagate_change(in, code::del, w);
  if (in.json.file) json_trace_remove(in, w);
  history_forget_made(in, w);  // back must not release it a second time
  release_wme(in, w);
}

bool cmd_make(match_ctx& in) {
  if (!make_allowed(in)) return false;
  next_token(in);
  wm_pattern pattern(in);
  if (!pattern_to_close(in, pattern)) return false;
  return make_from_pattern(in, pattern) != nullptr;
}

// The command is read through its ')' before anything is removed, so a syntax error removes
// nothing. `(remove)` and `(remove *)` both leave `tags` null and clear working memory.
bool cmd_remove(match_ctx& in) {
  next_token(in);
  list_cell* tags = nullptr;
  if (tok(in).code == code::times) {
    next_token(in);
    if (!expect_token(in, code::rparen)) return false;
  } else if (!read_time_tags(in, tags)) {
    return false;
  }
  if (!tags) {
    // The iterator already holds the successor, so the body may remove w, but no other element.
    for (wme* w : live_elements(in)) remove_element(in, w);
    return true;
  }
  for (list_cell* c = tags; c;) {
    int32_t tag = 0;
    c = next_int(c, tag);
    // Each tag is looked up only when its turn comes: in (remove 7 7) the second lookup finds no
    // live element and is skipped.
    if (wme* w = find_live(in, tag)) remove_element(in, w);
  }
  free_list(in, tags);
  return true;
}

bool cmd_wm(match_ctx& in) {
  next_token(in);
  list_cell* tags = nullptr;
  if (!read_time_tags(in, tags)) return false;
  list_wm(in, tags);
  free_list(in, tags);
  return true;
}

bool cmd_ppwm(match_ctx& in) {
  next_token(in);
  // Handled before parsing, since pattern_to_close refuses an empty pattern.
  if (tok(in).code == code::rparen) {
    list_wm(in, nullptr);
    return true;
  }
  wm_pattern pattern(in);
  if (!pattern_to_close(in, pattern)) return false;
  list_matching_wm(in, pattern);
  return true;
}

command_table<match_ctx> wm_commands() {
  // Static storage keeps the rows valid after the call returns.
  static constexpr command_def<match_ctx> table[] = {
      {"make", cmd_make, "(make [CLASSE] [^ATRIBUTO] VALOR...)"},
      {"remove", cmd_remove, "(remove [* | MARCA...])"},
      {"wm", cmd_wm, "(wm [MARCA...])"},
      {"ppwm", cmd_ppwm, "(ppwm [PADRAO])"},
  };
  return table;
}

}  // namespace ops5
