// The interpreter object: construction and teardown of all state.
#include "interp.h"

#include "actions/streams.h"
#include "reader/console.h"

namespace ops5 {

interp::interp() : interp(stdin, stdout, stderr) {}

interp::interp(FILE* in, FILE* out, FILE* err) : image_ctx(in, out, err) {}

interp::~interp() {
  close_console(*this);
  // Files still open belong to this interpreter.
  for (int i = 0; i < inputs.depth; ++i)
    if (inputs.stack[i].src.stream) fclose(inputs.stack[i].src.stream);
  close_all_streams(*this);
}

}  // namespace ops5
