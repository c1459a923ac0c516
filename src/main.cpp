// The ops5 executable: one interpreter on the console.
#include "core/interp.h"

int main(int argc, char** argv) {
  ops5::interp in;
  return ops5::run_main(in, argc - 1, argv + 1);
}
