// Fuzzing harnesses: one input to fresh interpreters whose host services are
// inert (no command is run, no terminal or keyboard is read), whose file
// names are kept to a private folder, and whose firings are budgeted so
// every run ends.  After each input the harness checks the interpreter's
// invariants and that no file was left open.  The libFuzzer targets and the
// replay of kept inputs in the ordinary tests share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ops5_fuzz {

// Console text for a fresh interpreter.  Empty when every check passed;
// otherwise what failed.
std::string console_input(const uint8_t* data, size_t size);

// Bytes given to `read`.  An accepted image must also survive writing and
// reading back byte for byte, and its program is listed and saved.
std::string image_input(const uint8_t* data, size_t size);

// A script of calls of the C interface (api_harness.cpp says how it is
// written), with callbacks and external functions, on two interpreters.
std::string api_input(const uint8_t* data, size_t size);

// How many descriptors the process has open, to find files left open.
int open_descriptors();

// The input runs inside the private folder, emptied before and after; the
// caller's folder comes back.
class in_private_folder {
 public:
  in_private_folder();
  ~in_private_folder();
  in_private_folder(const in_private_folder&) = delete;
  in_private_folder& operator=(const in_private_folder&) = delete;

 private:
  int previous;
};

}  // namespace ops5_fuzz
