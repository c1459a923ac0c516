// The interpreter object: construction and teardown of all state, and
// clearing it back to the state of a fresh start.
#include "interp.h"

#include <utility>

#include "actions/streams.h"
#include "compiler/net.h"
#include "core/area.h"
#include "core/symbols.h"
#include "core/values.h"
#include "match/json_trace.h"
#include "program/context.h"
#include "reader/console.h"
#include "reader/keywords.h"

namespace ops5 {

namespace {

// The program's side of start-up, on empty tables: the symbol table of the
// size the options give, the shared values and the network's root, the
// switches of the options handed to the layers that follow them, the
// output on the console.
void start_program(interp& in) {
  symbols_init(in, in.opt.symtab_size);
  values_init(in);
  in.history.on = in.opt.history_on;
  in.listing.on = in.opt.listing_on;
  in.timing.on = in.opt.timing_on;
  in.decls.declarations_open = true;
  net_init(in);
  in.out.write_stream = in.con_out;
  in.out.trace_stream = in.con_out;
  in.streams.accept = &in.inputs.console;
}

}  // namespace

// Builds an interpreter over three streams, the standard ones by default, and releases its files
// on destruction. Construction alone is not enough: start_interp must run before use, as it builds
// the tables and copies the options into the working state.
interp::interp() : interp(stdin, stdout, stderr) {}

interp::interp(FILE* in, FILE* out, FILE* err) : program_ctx(in, out, err) {}

interp::~interp() {
  json_trace_close(*this, false);  // nobody is left to tell of a failure
  close_console(*this);
  // Files still open belong to this interpreter.
  for (int i = 0; i < inputs.depth; ++i)
    if (inputs.stack[i].src.stream) fclose(inputs.stack[i].src.stream);
  close_all_streams(*this);
}

void start_interp(interp& in) {
  if (in.shell.initialised) return;
  in.shell.initialised = true;
  build_keyword_table(in.reader.keyword_table);
  in.shell.exit_requested = false;
  in.inputs.from_file = false;
  in.inputs.depth = 0;
  in.errors.error_count = 0;
  in.reader.newline_ends_input = false;
  start_program(in);
}

void clear_interp(interp& in) {
  // The trace goes on, a command-line option like the console; it marks
  // where the program starts over.
  json_trace_clear(in);
  // The files first, while their names are still atoms.
  stream_close_all(in);
  // Every record the program made lives in the two areas or in the layers'
  // records below, so it all goes at once: each record as before start-up.
  // The registration hook belongs to the host, not to the program.
  auto hook = std::move(in.ext.hook);
  area_reset(in.main_area);
  area_reset(in.string_area);
  in.symbols = {};
  in.lists = {};
  in.values = {};
  in.trees = {};
  in.decls = {};
  in.vars = {};
  in.net = {};
  in.prods = {};
  in.ext = {};
  in.wm = {};
  in.tokens = {};
  in.network = {};
  in.pump = {};
  in.order = {};
  in.cs = {};
  in.cycle = {};
  in.timing = {};
  in.history = {};
  in.watch = {};
  in.streams = {};
  in.results = {};
  in.functions = {};
  in.act = {};
  in.listing = {};
  in.ext.hook = std::move(hook);
  // The output state keeps its counts (the exit status) and the column
  // the console's cursor is at.
  in.out.justify_width = 0;
  in.eval = {};
  start_program(in);
}

}  // namespace ops5
