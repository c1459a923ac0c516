/* bridge.c: the page's ends of an interpreter in the WebAssembly module.
 *
 * Its console output and error stream reach the page's script as they are
 * written; its console input (what accept reads) comes from the script,
 * which asks the user.  The script makes every other call itself, through
 * include/ops5.h, always between calls of the interpreter and never from
 * inside one of these callbacks.
 */
#include <emscripten.h>
#include <sys/stat.h>

#include "ops5.h"

/* The script's side, set on the module object before the first call:
 * pageWrite(stream, pointer, size) returns 0 (or -1 for a failed write);
 * pageRead(pointer, size) fills at most size bytes and returns their count,
 * 0 at the end of the input. */
EM_JS(int, page_write, (int stream, const char* text, size_t size),
      { return Module.pageWrite(stream, text, size); });
EM_JS(long, page_read, (char* buf, size_t size),
      { return Module.pageRead(buf, size); });

static int write_output(void* data, const char* text, size_t size) {
  (void)data;
  return page_write(OPS5_OUTPUT, text, size);
}

static int write_errors(void* data, const char* text, size_t size) {
  (void)data;
  return page_write(OPS5_ERRORS, text, size);
}

static long read_input(void* data, char* buf, size_t size) {
  (void)data;
  return page_read(buf, size);
}

/* A fresh interpreter on the page's console, with the options of the
 * command line's defaults; null when it cannot be made. */
EMSCRIPTEN_KEEPALIVE ops5_interp* web_create(void) {
  ops5_interp* in = 0;
  /* Emscripten's file system starts with a mask that leaves a new file no
   * permission at all: what a program saves could not be read back. */
  umask(022);
  if (ops5_create(&in, 0, 0) != OPS5_OK) return 0;
  if (ops5_set_output(in, OPS5_OUTPUT, write_output, 0) != OPS5_OK ||
      ops5_set_output(in, OPS5_ERRORS, write_errors, 0) != OPS5_OK ||
      ops5_set_input(in, read_input, 0) != OPS5_OK) {
    ops5_destroy(in);
    return 0;
  }
  return in;
}

/* A new console input: once the user has ended the input (the prompt was
 * cancelled), the stream stays at its end until it is replaced. */
EMSCRIPTEN_KEEPALIVE int web_reset_input(ops5_interp* in) {
  return ops5_set_input(in, read_input, 0);
}
