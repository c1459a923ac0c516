// The run, step, watch and pbreak commands.
#include "run/cycle_commands.h"

#include "compiler/productions.h"
#include "core/lists.h"
#include "reader/errors.h"
#include "reader/lexer.h"
#include "run/context.h"
#include "run/cycle.h"

namespace ops5 {

namespace {

// A count or level argument: a number token (a float truncated); false
// when the token is no number (it is then left in place).
bool number_arg(match_ctx& in, int32_t& out) {
  if (!token_is_number(in)) return false;
  out = token_number(in);
  return true;
}

}  // namespace

// A missing count stays -1 and goes to run_firings as such: (run 5) passes 5, (run) passes -1. A
// typed negative is refused, so it cannot be mistaken for a missing count.
bool cmd_run(run_ctx& in) {
  int32_t count = -1;
  next_token(in);
  if (number_arg(in, count)) {
    if (count < 0) {
      // Reported before the next token is read, while the number is still the current token and so
      // the detail of the error.
      report_error_token(in, err::negative);
      return false;
    }
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) return false;
  return run_firings(in, count);
}

bool cmd_step(run_ctx& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  return step_firing(in);
}

bool cmd_watch(run_ctx& in) {
  int32_t level = -1;
  next_token(in);
  if (number_arg(in, level)) {
    if (level < 0 || level > 3) {
      report_error_token(in, err::undefined_level);
      return false;
    }
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) return false;
  // Reached after the closing parenthesis is checked, so (watch 2 x) fails with the level
  // unchanged. Here -1 means that no level was typed.
  if (level < 0)
    write_watch_level(in, in.out.write_stream);
  else
    set_watch_level(in, level);
  return true;
}

// Names are collected first and toggled together after the closing parenthesis: one undefined name
// fails the form before any break changes. With no names, toggle_breaks gets a null list.
bool cmd_pbreak(run_ctx& in) {
  list_cell* names = nullptr;
  next_token(in);
  while (in.reader.tok.code == code::atom) {
    symbol_id name = intern_token(in);
    if (!find_production(in, name)) {
      report_error_token(in, err::undefined_production);
      // The names gathered so far are owned here, so this early return must free them too.
      free_list(in, names);
      return false;
    }
    names = append_int(in, names, name);
    next_token(in);
  }
  // A token that is no atom, such as a number, ends the loop and is refused here.
  bool ok = expect_token(in, code::rparen);
  if (ok) toggle_breaks(in, names);
  free_list(in, names);
  return ok;
}

command_table<run_ctx> cycle_commands() {
  static constexpr command_def<run_ctx> table[] = {
      {"run", cmd_run, "(run [N])"},
      {"step", cmd_step, "(step)"},
      {"watch", cmd_watch, "(watch [0 | 1 | 2 | 3])"},
      {"pbreak", cmd_pbreak, "(pbreak [REGRA...])"},
  };
  return table;
}

}  // namespace ops5
