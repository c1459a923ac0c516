// libFuzzer target: a script of calls of the C interface.
#include <cstdio>
#include <cstdlib>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault = ops5_fuzz::api_input(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "ops5 fuzz: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
