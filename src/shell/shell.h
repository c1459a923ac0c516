// The top level: the main loop, the command line, dispatch, and the
// shell's own commands (exit, load, system, clear).
//
// Invariants: the prompt is written only while no file is open, and never
// under --batch; the files of the command line are read in their order,
// each once the one before it has ended; after a failed form the rest of
// it is skipped (the rest of its line, and further lines while it is open;
// see skip_failed_form).
#pragma once

#include "interp.h"
#include "reader/commands.h"

namespace ops5 {

// Reads the arguments (after the program name).  --help and --version are
// answered at once, wherever they stand before "--" (the usage or the
// version on the output, and `answered` set); any other argument beginning
// with '-' before "--", other than --batch and --trace-json FILE (or
// --trace-json=FILE), ends the program with status 2 and the synopsis; a
// symbol-table size below 1 or beyond 32 bits, or --trace-json without
// its file, ends it with status 1.  Every other argument that is no
// /-option, and every one after "--", is a source file.
options parse_options(interp& in, int argc, const char* const* argv);
// One top-level form: '(' and a command keyword, then its handler; false
// when the form failed.
bool dispatch_command(interp& in);
// The whole program: options, start-up (the editor named by the
// environment too), the loop.  Returns the status:
// 1 after a fatal limit or internal error; otherwise, when the console is
// no terminal, 1 if any numbered or run-time error was reported, else 0.
int run_main(interp& in, int argc, const char* const* argv);
// The loop alone (after start-up); returns when it ends.
void main_loop(interp& in);

bool cmd_exit(interp& in);
bool cmd_load(interp& in);
bool cmd_system(interp& in);
// (clear): back to a fresh start (clear_interp).
bool cmd_clear(interp& in);
// The shell's own commands, for the table of all commands.
command_table<interp> shell_commands();

}  // namespace ops5
