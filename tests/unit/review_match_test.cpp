// Second-reading checks of the match engine and the action interpreter:
// faults found on review, each pinned by the smallest case that shows it.
#include <gtest/gtest.h>

#include <string>

#include "actions/act_commands.h"
#include "test_util.h"

using namespace ops5;
using ops5_test::init_core;
using ops5_test::test_console;

namespace {

tree_cell* num(interp& in, int v) {
  return new_tree_cell(in, code::constant,
                       int_cell(in, static_cast<int16_t>(v)));
}

tree_cell* atom(interp& in, const char* s) {
  return new_tree_cell(in, code::constant, atom_cell(in, intern_symbol(in, s)));
}

tree_cell* op(interp& in, token_code k, tree_cell* l, tree_cell* r) {
  tree_cell* c = new_tree_cell(in, k, nullptr);
  set_left(c, l);
  set_right(c, r);
  return c;
}

}  // namespace

// A divisor that is no number is one fault: it stands as 0 for the rest of
// the computation, but that stand-in must not raise a second error.
TEST(ReviewCompute, NonNumberDivisorReportsOnce) {
  const token_code ops[] = {code::slash2, code::backslash2};
  for (token_code k : ops) {
    test_console t;
    init_core(t.in);
    tree_cell* fn = new_tree_cell(t.in, code::kw_compute, nullptr);
    set_left(fn, op(t.in, k, num(t.in, 1), atom(t.in, "x")));
    EXPECT_TRUE(o_functact(t.in, fn, nullptr).failed);
    EXPECT_TRUE(t.in.out.action_error);
    EXPECT_EQ(t.out(),
              "*** erro de execucao: esperado numero\nfuncao: compute\n");
  }
}

// The top-level call needs a name with an entry point behind it.
TEST(ReviewCall, NameWithoutEntryPointIsUndefined) {
  test_console t(" f 1)");
  init_core(t.in);
  set_registration_hook(t.in,
                        [](compiler_ctx& i) { register_external(i, "f", {}); });
  run_registration_hook(t.in);
  EXPECT_EQ(cmd_call(t.in), 0);
  EXPECT_EQ(t.err(), ">>> erro 11: funcao nao definida: f\n");
}
