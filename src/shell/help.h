// What the program says about itself: the usage of the command line, its
// version, and the summary of the commands that (help) writes.
#pragma once

#include <cstdio>

#include "core/types.h"

namespace ops5 {
struct reader_ctx;
}

namespace ops5 {

// The synopsis alone: the first lines of the usage.
void write_synopsis(FILE* f);
void write_usage(FILE* f);
void write_version(FILE* f);
// The help command: (help), the summary on the write_stream.
bool cmd_help(reader_ctx& in);
// What to type instead, when the current token, read where a top-level
// form should begin, is the bare word help or exit; null otherwise.
const char* bare_command_hint(const reader_ctx& in);

}  // namespace ops5
