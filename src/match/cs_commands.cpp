// The cs and strategy commands.
#include "match/cs_commands.h"

#include "match/context.h"
#include "match/cs.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

// Parses the rest of a cs or strategy command through its closing parenthesis before printing or
// changing anything, so a command cut short leaves the strategy as it was.
bool cmd_cs(match_ctx& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  print_cs(in, in.out.write_stream);
  return true;
}

bool cmd_strategy(match_ctx& in) {
  next_token(in);
  // 0 means no name was given: (strategy) writes the setting, (strategy mea) sets it. Another word
  // stays unread and fails at the parenthesis.
  token_code c = 0;
  if (in.reader.tok.code != code::rparen) {
    if (token_is(in, "lex")) {
      c = code::kw_lex;
      next_token(in);
    } else if (token_is(in, "mea")) {
      c = code::kw_mea;
      next_token(in);
    }
  }
  if (!expect_token(in, code::rparen)) return false;
  if (c == 0)
    write_strategy(in, in.out.write_stream);
  else
    set_strategy(in, c);
  return true;
}

command_table<match_ctx> cs_commands() {
  static constexpr command_def<match_ctx> table[] = {
      {"cs", cmd_cs, "(cs)"},
      {"strategy", cmd_strategy, "(strategy [lex | mea])"},
  };
  return table;
}

}  // namespace ops5
