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
#include "reader/lexer.h"

namespace ops5 {

constexpr int max_input_depth = 9;

struct options {
  bool history_on = true;  // /B turns it off
  bool listing_on = true;  // /P turns it off
  bool timing_on = false;  // /X turns it on
  int32_t symtab_size = 2000;
  std::string file_name;    // the last name given (may be empty)
  bool file_given = false;  // an argument not beginning with '/' was seen
  bool size_given = false;  // at least one argument was given
};

struct input_entry {
  input_source src;
  std::string name;  // whole name, never cut
};

struct shell_state {
  // The console input is a terminal (set by run_main): errors then never
  // end the session, and a normal end has status 0 whatever was reported.
  bool console_terminal = false;
  bool exit_requested = false;
  bool from_file = false;
  int depth = 0;
  input_entry stack[max_input_depth];
  input_source console;  // console input
  // While a host program has the interpreter read its own text or file
  // (through the library), the input under the source files: no prompt is
  // written, and no number of errors ends the session.  Null otherwise.
  input_source* base = nullptr;
  bool initialised = false;
  // Checking builds: forms read since the match state was last checked.
  uint32_t forms_unchecked = 0;
};

// Reads the arguments (after the program name); ends with status 1 on a
// symbol-table size outside 1..max_symtab_size, and with status 0 after
// writing the usage for --help or the version for --version.  Throws
// program_exit.
options parse_options(interp& in, int argc, const char* const* argv);
void shell_init(interp& in);
// Opens a source file (error 30 when missing) and makes it current.
bool open_source(interp& in, const std::string& name);
void push_input(interp& in, FILE* stream, const std::string& name);
input_source* pop_input(interp& in);
int dispatch_command(interp& in);
// The whole program: options, start-up (the editor named by the
// environment too), the loop.  Returns the status:
// 1 after a fatal limit or internal error; otherwise, when the console is
// no terminal, 1 if any numbered or run-time error was reported, else 0.
int run_main(interp& in, int argc, const char* const* argv);
// The loop alone (after start-up); returns when it ends.
void main_loop(interp& in);

// Name of the innermost source file and its line (for error reports).
const input_entry* innermost_input(const interp& in);

int cmd_exit(interp& in);
int cmd_load(interp& in);
int cmd_system(interp& in);

// A number token as a count or time tag: the integer value, or a float
// truncated toward zero and held to the 32-bit range.
int32_t token_number(const interp& in);
bool token_is_number(const interp& in);

}  // namespace ops5
