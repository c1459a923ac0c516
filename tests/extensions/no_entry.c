/* A shared library that is no extension: it lacks the entry point. */
int ops5_extension_start(void* registry) {
  (void)registry;
  return 0;
}
