// The core layer's record: the console streams, the host services, the
// storage areas, the symbol table, value and list cells, and the output
// state every printer shares.
//
// Every layer keeps its state in one record that holds the records of the
// layers below it as its base: core_ctx, reader_ctx, compiler_ctx,
// match_ctx, actions_ctx, run_ctx, program_ctx, and the interpreter object
// (interp.h) on top.  A layer's operations take the record of their layer (or
// of a lower one, when that is all they need), so they reach their own state
// and that of the layers below, never the state of a layer above.
#pragma once

#include <cstdio>
#include <string>

#include "core/area.h"
#include "core/evaluation.h"
#include "core/lists.h"
#include "core/output.h"
#include "core/symbols.h"
#include "core/values.h"
#include "platform/platform.h"

namespace ops5 {

struct core_ctx {
  // The console: standard input, output and error of this interpreter.
  FILE* con_in;
  FILE* con_out;
  FILE* con_err;

  host_hooks host;  // the host services this interpreter reaches
  // "FILE(LINE): " of the source file being read, for a fatal limit's
  // message; set by the reader's record, which knows the input stack.
  std::string (*input_place)(const core_ctx&) = nullptr;
  area main_area;
  area string_area;
  symbols_state symbols;
  lists_state lists;
  values_state values;
  output_state out;
  evaluation_state eval;

  core_ctx(FILE* in, FILE* out, FILE* err);
  core_ctx(const core_ctx&) = delete;
  core_ctx& operator=(const core_ctx&) = delete;
};

inline core_ctx::core_ctx(FILE* in, FILE* out_stream, FILE* err)
    : con_in(in), con_out(out_stream), con_err(err) {
  main_area.align = 8;
  string_area.align = 1;
  out.write_stream = out_stream;
  out.trace_stream = out_stream;
}

}  // namespace ops5
