// The interpreter object: construction and teardown of all state.
#include "interp.h"

namespace ops5 {

interp::interp() : interp(stdin, stdout, stderr) {}

interp::interp(FILE* in, FILE* out, FILE* err)
    : con_in(in), con_out(out), con_err(err) {
  main_area.align = 8;
  string_area.align = 1;
  shell.console.stream = in;
  reader.input = &shell.console;
  this->out.write_stream = out;
  this->out.trace_stream = out;
  this->out.accept_stream = &shell.console;
}

interp::~interp() {
  close_console(*this);
  // Files still open belong to this interpreter.
  for (int i = 0; i < shell.depth; ++i)
    if (shell.stack[i].src.stream) fclose(shell.stack[i].src.stream);
  close_all_streams(*this);
}

}  // namespace ops5
