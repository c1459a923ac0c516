/* host.c: a C program that embeds the OPS5 interpreter.
 *
 * It gives the interpreter a function of its own (`stock`, the number of
 * items of a product the host knows), feeds it a program as text, runs it,
 * and reads back what the program wrote, line by line, through a callback.
 * Build it against the installed library:
 *
 *   cc -o host host.c $(pkg-config --cflags --libs ops5)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ops5.h"

/* The program's output, collected by the callback. */
struct buffer {
  char* text;
  size_t length;
};

static int collect(void* data, const char* text, size_t size) {
  struct buffer* b = data;
  char* grown = realloc(b->text, b->length + size + 1);
  if (!grown) return -1;
  memcpy(grown + b->length, text, size);
  b->length += size;
  grown[b->length] = '\0';
  b->text = grown;
  return 0;
}

/* (stock NAME): how many the warehouse holds; an unknown product is a
 * run-time error of the firing. */
static int stock(ops5_call* call, void* data) {
  static const struct {
    const char* name;
    int count;
  } shelf[] = {{"apple", 12}, {"pear", 0}, {"plum", 3}};
  const char* name;
  (void)data;
  if (ops5_arg_atom(call, 0, &name) != OPS5_OK)
    return ops5_error(call, "stock: esperado um produto");
  for (size_t i = 0; i < sizeof shelf / sizeof shelf[0]; ++i)
    if (strcmp(shelf[i].name, name) == 0)
      return ops5_result_integer(call, shelf[i].count);
  return ops5_error(call, "stock: produto desconhecido");
}

static const char program[] =
    "(external stock)\n"
    "(literalize order product wanted)\n"
    "(p check\n"
    "   (order ^product <p> ^wanted <w>)\n"
    "   -->\n"
    "   (remove 1)\n"
    "   (bind <n> (stock <p>))\n"
    "   (write <p> |wanted| <w> |in stock| <n> (crlf)))\n"
    "(make order ^product apple ^wanted 5)\n"
    "(make order ^product plum ^wanted 4)\n";

static int check(int status, const char* what) {
  if (status != OPS5_OK) {
    fprintf(stderr, "host: %s: %s\n", what, ops5_status_name(status));
    exit(1);
  }
  return status;
}

int main(void) {
  ops5_interp* in;
  struct buffer out = {NULL, 0};
  int32_t fired;
  int halted, run_error;

  check(ops5_create(&in, 0, 0), "ops5_create");
  check(ops5_set_output(in, OPS5_OUTPUT, collect, &out), "ops5_set_output");
  check(ops5_register(in, "stock", stock, NULL), "ops5_register");
  check(ops5_eval(in, program), "ops5_eval");
  check(ops5_run(in, -1), "ops5_run");
  check(ops5_last_run(in, &fired, &halted, &run_error), "ops5_last_run");

  /* The interpreter hands over all its output before a call returns. */
  printf("ops5 %s fired %d rules and wrote:\n", ops5_version(), (int)fired);
  for (char* line = out.text ? strtok(out.text, "\n") : NULL; line;
       line = strtok(NULL, "\n"))
    printf("  | %s\n", line);

  ops5_destroy(in);
  free(out.text);
  return 0;
}
