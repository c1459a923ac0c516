// The interpreter: one object owning the state of every subsystem.
//
// Nothing in the system is global: every operation takes the interpreter
// (or the part it needs), so several interpreters can run side by side.
#pragma once

#include <cstdio>

#include "actions/act.h"
#include "actions/functions.h"
#include "actions/results.h"
#include "actions/streams.h"
#include "compiler/decls.h"
#include "compiler/external.h"
#include "compiler/net.h"
#include "compiler/productions.h"
#include "compiler/tree.h"
#include "compiler/vars.h"
#include "core/area.h"
#include "core/lists.h"
#include "core/output.h"
#include "core/symbols.h"
#include "core/values.h"
#include "image/edit.h"
#include "match/cs.h"
#include "match/cycle.h"
#include "match/memories.h"
#include "match/timing.h"
#include "match/tokens.h"
#include "match/wm.h"
#include "platform/platform.h"
#include "reader/console.h"
#include "reader/errors.h"
#include "reader/lexer.h"
#include "shell/shell.h"

namespace ops5 {

struct interp {
  // The console: standard input, output and error of this interpreter.
  FILE* con_in = stdin;
  FILE* con_out = stdout;
  FILE* con_err = stderr;

  options opt;
  host_hooks host;  // the host services this interpreter reaches
  area main_area;
  area string_area;
  symbols_state symbols;
  lists_state lists;
  values_state values;
  tree_state trees;
  reader_state reader;
  errors_state errors;
  shell_state shell;
  terminal_state term;
  timing_state timing;
  decls_state decls;
  vars_state vars;
  net_state net;
  productions_state prods;
  wm_state wm;
  tokens_state tokens;
  memories_state memories;
  cs_state cs;
  cycle_state cycle;
  output_state out;
  streams_state streams;
  results_state results;
  external_state ext;
  functions_state functions;
  act_state act;
  edit_state edit;

  interp();
  interp(FILE* in, FILE* out, FILE* err);
  ~interp();
  interp(const interp&) = delete;
  interp& operator=(const interp&) = delete;
};

}  // namespace ops5
