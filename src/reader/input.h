// The input stack: the source files open above the console input (load,
// the file named on the command line), innermost last.
//
// Invariants: files nest with no depth of their own (a load the system
// cannot open is refused as any file that cannot be opened); `from_file`
// holds exactly while one is open; the input below the files is the console, or a
// host program's text while one is read (reader/context.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/types.h"

namespace ops5 {

struct reader_ctx;
enum class err : uint8_t;
struct input_source;
struct input_entry;

// Opens a source file and makes it the current input, its first line
// passed over when it begins with "#!" (a script's); false (`error`
// reported with the name) when it cannot be opened.
bool open_source(reader_ctx& in, const std::string& name, err error);
// Puts an open file on the stack.
void push_input(reader_ctx& in, FILE* stream, const std::string& name);
// Closes the innermost file (a fatal error when the close fails) and gives
// the input under it; with no file open, the input below the files.
input_source* pop_input(reader_ctx& in);
// The innermost source file, for error reports; null when none is open.
const input_entry* innermost_input(const reader_ctx& in);

}  // namespace ops5
