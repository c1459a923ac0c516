// Binary program image: write and read the compiled program.
//
// The image is four little-endian sections (symbols, attributes, classes,
// productions) with no header.  A read is all or nothing: the whole file
// is parsed and checked against this interpreter's symbol table before any
// atom, class or production enters the program, and it goes only into an
// empty program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/types.h"

namespace ops5 {

struct program_ctx;

// Numbers the attribute fields while the declarations are open (a read
// closes them, and an image of declarations alone must come back with
// fields a production can use); false (out_of_range reported) when a class
// has too many fields.
bool number_open_fields(program_ctx& in);
// Writes the image; false (nothing useful written) when the program cannot
// be imaged or the stream refuses the bytes.
bool write_image(program_ctx& in, FILE* f);
// Reads an image; false after a run-time message, the program unchanged.
bool read_image(program_ctx& in, FILE* f);
// The image bytes alone (the same as write_image writes); false when the
// program cannot be imaged.
bool image_bytes(program_ctx& in, std::vector<uint8_t>& out);
// Reads an image from memory (read_image on a whole file).
bool read_image_bytes(program_ctx& in, const std::vector<uint8_t>& bytes);

}  // namespace ops5
