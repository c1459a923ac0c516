// The words that choose a stream: the direction of openfile (in, out)
// and the default that default sets (trace, write, accept), read in one
// place for the actions and the top-level commands alike.
#pragma once

#include <cstdint>

namespace ops5 {

struct reader_ctx;

enum class stream_direction : uint8_t { in, out };
enum class default_stream : uint8_t { trace, write, accept };

// The current token as a direction; missing_direction reported (and false)
// for any other token.  The token is not consumed.
bool read_stream_direction(reader_ctx& in, stream_direction& out);
// The current token as the default to set; missing_stream_kind reported
// (and false) for any other token.  The token is not consumed.
bool read_default_stream(reader_ctx& in, default_stream& out);

}  // namespace ops5
