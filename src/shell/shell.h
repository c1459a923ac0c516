// Main loop, command line, input stack and the shell's own commands.
//
// Invariants: at most 9 source files are open on the input stack, the
// console below them; the prompt is written only while no file is open;
// after a failed form the rest of it is skipped (the rest of its line, and
// further lines while it is open; see skip_failed_form).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/types.h"
#include "interp.h"

namespace ops5 {

// Reads the arguments (after the program name); ends with status 1 on a
// symbol-table size outside 1..max_symtab_size, and with status 0 after
// writing the usage for --help or the version for --version.  Throws
// program_exit.
options parse_options(interp& in, int argc, const char* const* argv);
void shell_init(interp& in);
int dispatch_command(interp& in);
// The whole program: options, start-up (the editor named by the
// environment too), the loop.  Returns the status:
// 1 after a fatal limit or internal error; otherwise, when the console is
// no terminal, 1 if any numbered or run-time error was reported, else 0.
int run_main(interp& in, int argc, const char* const* argv);
// The loop alone (after start-up); returns when it ends.
void main_loop(interp& in);

int cmd_exit(interp& in);
int cmd_load(interp& in);
int cmd_system(interp& in);

}  // namespace ops5
