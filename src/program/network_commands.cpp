// The network and profile commands.
#include "program/network_commands.h"

#include <string>

#include "program/context.h"
#include "program/network_dot.h"
#include "program/profile.h"
#include "program/replace.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

bool cmd_network(image_ctx& in) {
  next_token(in);
  std::string name;
  if (!last_text_operand(in, err::missing_file_name, name)) return false;
  replacement_file r;
  if (!open_replacement(in, r, name)) {
    report_error(in, err::cannot_open, name.c_str());
    return false;
  }
  write_network_dot(in, r.f);
  if (!commit_replacement(r)) {
    report_error(in, err::cannot_open, name.c_str());
    return false;
  }
  return true;
}

bool cmd_profile(image_ctx& in) {
  next_token(in);
  bool reset = false;
  if (in.reader.tok.code != code::rparen && token_is(in, "reset")) {
    reset = true;
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) return false;
  if (reset)
    reset_profile(in);
  else
    write_profile(in, in.out.write_stream);
  return true;
}

command_table<image_ctx> network_commands() {
  static constexpr command_def<image_ctx> table[] = {
      {"network", cmd_network, "(network ARQUIVO)"},
      {"profile", cmd_profile, "(profile [reset])"},
  };
  return table;
}

}  // namespace ops5
