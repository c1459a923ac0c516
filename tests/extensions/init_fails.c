/* An extension whose entry point refuses to start. */
#include "ops5.h"

int ops5_extension_init(ops5_registry* registry) {
  (void)registry;
  return OPS5_ERROR_ARGUMENT;
}
