// The words that choose a stream's direction and a default stream.
#include "compiler/stream_words.h"

#include "reader/context.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

// Each reader compares the current token with its fixed words in turn and writes `out` only on a
// match. On any other token the error is reported and `out` keeps what the caller had there, so
// test the result before using `out`.
bool read_stream_direction(reader_ctx& in, stream_direction& out) {
  if (token_is(in, "in")) {
    out = stream_direction::in;
  } else if (token_is(in, "out")) {
    out = stream_direction::out;
  } else {
    report_error_token(in, err::missing_direction);
    return false;
  }
  return true;
}

bool read_default_stream(reader_ctx& in, default_stream& out) {
  if (token_is(in, "trace")) {
    out = default_stream::trace;
  } else if (token_is(in, "write")) {
    out = default_stream::write;
  } else if (token_is(in, "accept")) {
    out = default_stream::accept;
  } else {
    report_error_token(in, err::missing_stream_kind);
    return false;
  }
  return true;
}

}  // namespace ops5
