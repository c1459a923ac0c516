/* toolbox.c: an example extension for ops5.
 *
 * Build it as any extension is built, and name it on the command line:
 *
 *   cc -shared -fPIC -o toolbox.so toolbox.c $(pkg-config --cflags ops5) -lm
 *   ops5 --extension ./toolbox.so toolbox.ops
 *
 * Functions (declare them with `external`):
 *   (sqrt X)        the square root of a number, as a float
 *   (seed N)        restarts this interpreter's random numbers from N
 *   (random N)      an integer from 0 to N - 1
 *   (strlen A)      the number of characters of an atom
 *   (upper A ...)   each atom in capitals (numbers as they are)
 *   (lower A ...)   each atom in small letters (numbers as they are)
 *   (typeof X ...)  atom, integer or float for each argument
 *
 * The random numbers are the interpreter's own: each interpreter that loads
 * the extension gets its own generator, freed when it is destroyed.
 */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ops5.h"

/* A 64-bit linear congruential generator (Knuth's MMIX constants); the
 * high bits are the random ones. */
struct generator {
  uint64_t state;
};

static void restart(struct generator* g, int32_t seed) {
  g->state = (uint64_t)(uint32_t)seed * 0x9e3779b97f4a7c15u + 1;
}

static uint32_t next_number(struct generator* g) {
  g->state = g->state * 6364136223846793005u + 1442695040888963407u;
  return (uint32_t)(g->state >> 33);
}

static int fn_sqrt(ops5_call* call, void* data) {
  double x;
  (void)data;
  if (ops5_arg_count(call) != 1 || ops5_arg_float(call, 0, &x) != OPS5_OK)
    return ops5_error(call, "sqrt: esperado um numero");
  if (x < 0) return ops5_error(call, "sqrt: numero negativo");
  return ops5_result_float(call, sqrt(x));
}

static int fn_seed(ops5_call* call, void* data) {
  int32_t n;
  if (ops5_arg_count(call) != 1 || ops5_arg_integer(call, 0, &n) != OPS5_OK)
    return ops5_error(call, "seed: esperado um inteiro");
  restart(data, n);
  return OPS5_OK;
}

static int fn_random(ops5_call* call, void* data) {
  int32_t n;
  if (ops5_arg_count(call) != 1 || ops5_arg_integer(call, 0, &n) != OPS5_OK ||
      n < 1)
    return ops5_error(call, "random: esperado um inteiro positivo");
  return ops5_result_integer(call, (int32_t)(next_number(data) % (uint32_t)n));
}

static int fn_strlen(ops5_call* call, void* data) {
  const char* text;
  (void)data;
  if (ops5_arg_count(call) != 1 || ops5_arg_atom(call, 0, &text) != OPS5_OK)
    return ops5_error(call, "strlen: esperado um atomo");
  return ops5_result_integer(call, (int32_t)strlen(text));
}

/* upper and lower: data says which.  An argument that is a number comes
 * back as it was. */
static int fn_case(ops5_call* call, void* data) {
  int capitals = data != NULL;
  int n = ops5_arg_count(call);
  for (int i = 0; i < n; ++i) {
    const char* text;
    int32_t k;
    double x;
    int rc;
    if (ops5_arg_atom(call, i, &text) == OPS5_OK) {
      char buf[256];
      size_t len = strlen(text);
      if (len >= sizeof buf) len = sizeof buf - 1;
      for (size_t j = 0; j < len; ++j) {
        char c = text[j];
        if (capitals && c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        if (!capitals && c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        buf[j] = c;
      }
      buf[len] = '\0';
      rc = ops5_result_atom(call, buf);
    } else if (ops5_arg_integer(call, i, &k) == OPS5_OK) {
      rc = ops5_result_integer(call, k);
    } else {
      ops5_arg_float(call, i, &x);
      rc = ops5_result_float(call, x);
    }
    if (rc != OPS5_OK) return rc;
  }
  return OPS5_OK;
}

static int fn_typeof(ops5_call* call, void* data) {
  static const char* const names[] = {"none", "atom", "integer", "float"};
  int n = ops5_arg_count(call);
  (void)data;
  for (int i = 0; i < n; ++i) {
    int rc = ops5_result_atom(call, names[ops5_arg_type(call, i)]);
    if (rc != OPS5_OK) return rc;
  }
  return OPS5_OK;
}

int ops5_extension_init(ops5_registry* registry) {
  static const int capitals = 1;
  struct generator* g = malloc(sizeof *g);
  if (!g) return OPS5_ERROR_MEMORY;
  restart(g, 1);
  if (ops5_registry_cleanup(registry, free, g) != OPS5_OK) {
    free(g);
    return OPS5_ERROR_MEMORY;
  }
  if (ops5_registry_add(registry, "sqrt", fn_sqrt, NULL) != OPS5_OK ||
      ops5_registry_add(registry, "seed", fn_seed, g) != OPS5_OK ||
      ops5_registry_add(registry, "random", fn_random, g) != OPS5_OK ||
      ops5_registry_add(registry, "strlen", fn_strlen, NULL) != OPS5_OK ||
      ops5_registry_add(registry, "upper", fn_case, (void*)&capitals) !=
          OPS5_OK ||
      ops5_registry_add(registry, "lower", fn_case, NULL) != OPS5_OK ||
      ops5_registry_add(registry, "typeof", fn_typeof, NULL) != OPS5_OK)
    return OPS5_ERROR_FATAL;
  return OPS5_OK;
}
