// The top-level openfile, closefile and default.
#include "actions/streams_commands.h"

#include <vector>

#include "actions/context.h"
#include "actions/streams.h"
#include "compiler/stream_words.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

bool token_is_atom(const actions_ctx& in) {
  return in.reader.tok.code == code::atom;
}

}  // namespace

// Takes internal name, file and direction in that order, and opens nothing until the closing
// parenthesis is seen, so a malformed form opens no file.
bool cmd_openfile(actions_ctx& in) {
  next_token(in);
  // A bare (openfile) is a query that lists the open streams and succeeds.
  if (in.reader.tok.code == code::rparen) {
    list_open(in);
    return true;
  }
  if (!token_is_atom(in)) {
    report_error_token(in, err::missing_stream_name);
    return false;
  }
  // Interned before next_token moves the reader past this token.
  symbol_id internal = intern_token(in);
  next_token(in);
  if (!token_is_atom(in)) {
    report_error_token(in, err::missing_file_name);
    return false;
  }
  symbol_id file = intern_token(in);
  next_token(in);
  stream_direction dir;
  if (!read_stream_direction(in, dir)) return false;
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  // Both names are symbol_id, so the compiler would not catch a swap: the file goes first here,
  // though the form gives it second.
  return stream_open(in, dir, file, internal);
}

bool cmd_closefile(actions_ctx& in) {
  // Names are gathered first, so a bad token after a and b leaves both open; with no names,
  // (closefile) closes nothing and succeeds.
  std::vector<symbol_id> names;
  next_token(in);
  while (token_is_atom(in)) {
    names.push_back(intern_token(in));
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) return false;
  for (symbol_id name : names) stream_close(in, name);
  return true;
}

bool cmd_default(actions_ctx& in) {
  next_token(in);
  if (!token_is_atom(in)) {
    report_error_token(in, err::missing_stream_name);
    return false;
  }
  symbol_id name = intern_token(in);
  next_token(in);
  default_stream which;
  // The early return keeps set_default from being given an unset `which`.
  if (!read_default_stream(in, which)) return false;
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  return set_default(in, name, which);
}

command_table<actions_ctx> streams_commands() {
  static constexpr command_def<actions_ctx> table[] = {
      {"openfile", cmd_openfile, "(openfile [NOME ARQUIVO in | out])"},
      {"closefile", cmd_closefile, "(closefile NOME...)"},
      {"default", cmd_default, "(default NOME trace | write | accept)"},
  };
  return table;
}

}  // namespace ops5
