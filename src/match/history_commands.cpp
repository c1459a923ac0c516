// The back and dump commands.
#include "match/history_commands.h"

#include "match/context.h"
#include "match/history.h"
#include "reader/console.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

// After a page of the dump, a person at a terminal reads it before the
// rest comes; piped input is never eaten.
void wait_at_page(match_ctx& in, FILE* st) {
  if (in.host.stdin_is_terminal() && in.host.stdout_is_terminal()) {
    fputs("\n\n\t\t\t\tEntre <CR> para continuar > ", st);
    fflush(st);
    console_byte(in, false);
  }
}

}  // namespace

bool cmd_back(match_ctx& in) {
  next_token(in);
  if (in.reader.tok.code == code::rparen) {
    go_back(in, 1);
    return true;
  }
  int32_t n = 0;
  if (token_is_number(in)) {
    n = token_number(in);
    if (n < 0) {
      report_error_token(in, err::negative);
      return false;
    }
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) return false;
  if (in.history.on) go_back(in, n);
  return true;
}

bool cmd_dump(match_ctx& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  if (in.history.on) dump_history(in, in.out.write_stream, wait_at_page);
  return true;
}

command_table<match_ctx> history_commands() {
  static constexpr command_def<match_ctx> table[] = {
      {"back", cmd_back, "(back [N])"},
      {"dump", cmd_dump, "(dump)"},
  };
  return table;
}

}  // namespace ops5
