// The info command.
#include "image/info_commands.h"

#include "image/context.h"
#include "image/info.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

// Accepts the command only when a closing parenthesis follows it, then sends the report to the
// current write stream.
bool cmd_info(image_ctx& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  write_info(in, in.out.write_stream);
  return true;
}

}  // namespace ops5
