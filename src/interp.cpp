// The interpreter object: construction and teardown of all state.
#include "interp.h"

#include "actions/streams.h"
#include "compiler/net.h"
#include "core/symbols.h"
#include "core/values.h"
#include "image/context.h"
#include "reader/console.h"
#include "reader/keywords.h"

namespace ops5 {

// Builds an interpreter over three streams, the standard ones by default, and releases its files
// on destruction. Construction alone is not enough: start_interp must run before use, as it builds
// the tables and copies the options into the working state.
interp::interp() : interp(stdin, stdout, stderr) {}

interp::interp(FILE* in, FILE* out, FILE* err) : image_ctx(in, out, err) {}

interp::~interp() {
  close_console(*this);
  // Files still open belong to this interpreter.
  for (int i = 0; i < inputs.depth; ++i)
    if (inputs.stack[i].src.stream) fclose(inputs.stack[i].src.stream);
  close_all_streams(*this);
}

void start_interp(interp& in) {
  // A second call changes nothing, so tables and flags already in use are not reset.
  if (in.shell.initialised) return;
  in.shell.initialised = true;
  build_keyword_table(in.reader.keyword_table);
  symbols_init(in, in.opt.symtab_size);
  values_init(in);
  in.history.on = in.opt.history_on;
  in.listing.on = in.opt.listing_on;
  in.timing.on = in.opt.timing_on;
  in.shell.exit_requested = false;
  in.inputs.from_file = false;
  in.inputs.depth = 0;
  in.errors.error_count = 0;
  in.decls.declarations_open = true;
  in.reader.newline_ends_input = false;
  net_init(in);
  // Output and trace start on the console, and accept reads from it.
  in.out.write_stream = in.con_out;
  in.out.trace_stream = in.con_out;
  in.streams.accept = &in.inputs.console;
}

}  // namespace ops5
