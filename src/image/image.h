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

// Writes the image; false (nothing useful written) when the program cannot
// be imaged or the stream refuses the bytes.
bool write_image(interp& in, FILE* f);
// Reads an image; false after a run-time message, the program unchanged.
bool read_image(interp& in, FILE* f);
// The image bytes alone (the same as write_image writes); false when the
// program cannot be imaged.
bool image_bytes(interp& in, std::vector<uint8_t>& out);
// Reads an image from memory (read_image on a whole file).
bool read_image_bytes(interp& in, const std::vector<uint8_t>& bytes);

int cmd_write(interp& in);
int cmd_read(interp& in);

}  // namespace ops5
