// The interpreter object: the record of the top level, holding the state
// of every layer (program_ctx and the records below it), the command-line
// options and the top level's own state.
//
// Nothing in the system is global: every operation takes the record of its
// layer, which the interpreter is, so several interpreters can run side by
// side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "program/context.h"

namespace ops5 {

struct options {
  bool history_on = true;  // /B turns it off
  bool listing_on = true;  // /P turns it off
  bool timing_on = false;  // /X turns it on
  bool batch = false;      // --batch: no prompt is ever written
  int32_t symtab_size = 2000;
  std::string trace_json;          // --trace-json FILE: the JSON trace
  std::vector<std::string> files;  // source files, read in this order
  bool size_given = false;         // at least one argument was given
  bool answered = false;  // --help or --version was answered: no session
};

struct shell_state {
  bool exit_requested = false;
  bool initialised = false;
  size_t next_file = 0;  // the first of opt.files not yet opened
  // Checking builds: forms read since the match state was last checked.
  uint32_t forms_unchecked = 0;
};

struct interp : program_ctx {
  options opt;
  shell_state shell;

  interp();
  interp(FILE* in, FILE* out, FILE* err);
  ~interp();
};

// Start-up, once: the keyword table, the symbol table of the size the
// options give, the shared values and the network's root; the switches of
// the options handed to the layers that follow them; the output on the
// console.
void start_interp(interp& in);
// Back to the state of a fresh start (clear), at the top level: the files
// of openfile closed, then the program's storage given back and every
// table of the program built again as start-up builds it (productions,
// declarations, external functions, working memory, conflict set, firing
// history, breakpoints, strategy, watch level, timing, genatom counter,
// time tags).  Kept: the console, the source files being read, the error
// counts, the options, the editor, the host's services and functions, and
// the JSON trace (which records the clear).
void clear_interp(interp& in);

}  // namespace ops5
