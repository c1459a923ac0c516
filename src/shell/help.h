// What the program says about itself: the usage of the command line, its
// version, and the summary of the commands that (help) writes.
#pragma once

#include <cstdio>
#include <string>

#include "reader/commands.h"

namespace ops5 {

struct interp;
struct reader_ctx;

// The synopsis alone: the first lines of the usage.
void write_synopsis(FILE* f);
void write_usage(FILE* f);
void write_version(FILE* f);
// The summary of the commands, written from their usages.
void write_command_summary(FILE* f);
// The help command: (help), the summary on the write_stream.
bool cmd_help(interp& in);
// The help command, for the table of all commands.
command_table<interp> help_commands();
// What to type instead, when the current token, read where a top-level
// form should begin, is the bare word of a command that asks for a hint
// (help, exit); empty otherwise.
std::string bare_command_hint(const reader_ctx& in);

}  // namespace ops5
