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

// Two commands that check their whole operand list before acting: network draws into a file
// through write_replacing, and profile prints, clears or switches the action timing.
bool cmd_network(program_ctx& in) {
  next_token(in);
  std::string name;
  if (!last_text_operand(in, err::missing_file_name, name)) return false;
  return write_replacing(in, name,
                         [&](FILE* f) { write_network_dot(in, f); });
}

bool cmd_profile(program_ctx& in) {
  next_token(in);
  const char* word = nullptr;
  // An unknown word leaves word null and the token unread, so the check for the closing
  // parenthesis rejects it.
  if (in.reader.tok.code != code::rparen)
    for (const char* w : {"on", "off", "reset"})
      if (token_is(in, w)) word = w;
  if (word) next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  // The first letter singles out reset; the second tells on (n, true) from off (f, false).
  if (!word)
    write_profile(in, in.out.write_stream);
  else if (word[0] == 'r')
    reset_profile(in);
  else
    in.timing.actions = word[1] == 'n';
  return true;
}

command_table<program_ctx> network_commands() {
  static constexpr command_def<program_ctx> table[] = {
      {"network", cmd_network, "(network ARQUIVO)"},
      {"profile", cmd_profile, "(profile [on | off | reset])"},
  };
  return table;
}

}  // namespace ops5
