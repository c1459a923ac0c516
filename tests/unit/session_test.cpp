// Sessions that keep the user's work: what is discarded after a failed
// form, warnings for refused productions, the error limit and the exit
// status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using ops5_test::run_ops5;
using ops5_test::test_console;

// A rule so that make is accepted, and a class with one attribute.
const std::string prelude = "(literalize a x)\n(p ok (a ^x 99) --> (halt))\n";

TEST(FailedForm, DiscardedUpToWhereItBalances) {
  struct {
    const char* name;
    std::string input;
    std::string err;  // after the prelude
    std::string wm;   // what (wm) lists at the end
  } cases[] = {
      {"nested lines", "(foo (\nbar)\n  (make a ^x 1))\n(wm)\n",
       ">>> erro 24: comando inexistente: foo\n", ""},
      {"a line in column 1 starts a form", "(foo (\n(make a ^x 1)\n(wm)\n",
       ">>> erro 24: comando inexistente: foo\n", "1: (a ^x 1)\n"},
      {"failed at the end of its line", "(run x\n)\n(wm)\n",
       ">>> erro 7: falta ')': \n", ""},
      {"quoted text ends at the line end", "(foo |((\n(make a ^x 1)\n(wm)\n",
       ">>> erro 24: comando inexistente: foo\n", "1: (a ^x 1)\n"},
      {"a quote inside a word opens nothing",
       "(foo a|b (\n  x|)) (make a ^x 1)\n(wm)\n",
       ">>> erro 24: comando inexistente: foo\n", ""},
      {"balanced earlier on its last line",
       "(foo\n  x) (make a ^x 1) (\n  (make a ^x 2)\n(wm)\n",
       ">>> erro 24: comando inexistente: foo\n", "1: (a ^x 2)\n"},
      {"a comment hides its parentheses",
       "(foo ; (((\n  bar)\n  (make a ^x 1)\n(wm)\n",
       ">>> erro 24: comando inexistente: foo\n", "1: (a ^x 1)\n"},
      {"lines ending in CR LF", "(foo\r\n  (make a ^x 1))\r\n(wm)\r\n",
       ">>> erro 24: comando inexistente: foo\n", ""},
      {"no '(' at all: the line alone", "x (\n  (make a ^x 1)\n(wm)\n",
       ">>> erro 6: falta '(': \n", "1: (a ^x 1)\n"},
      {"open at the end of the input", "(foo\n  (make a ^x 1)\n",
       ">>> erro 24: comando inexistente: foo\n", ""},
  };
  for (const auto& c : cases) {
    auto r = run_ops5(prelude + c.input);
    EXPECT_EQ(r.err, c.err) << c.name;
    // Without the prompts, what remains is the listing of (wm).
    EXPECT_EQ(ops5_test::without_prompts(r.out), c.wm) << c.name;
  }
}

TEST(RefusedProduction, WarnedNamingItAndWhyNotCountedAsError) {
  struct {
    const char* production;
    const char* why;
  } cases[] = {
      {"(p r - (a ^x 1) (a ^x 2) --> (halt))", "primeira condicao negativa"},
      {"(p r (a ^x 1) -->)", "sem acoes"},
      {"(p r (a ^x 1)\n  -->\n  )", "sem acoes"},
      {"(p r (a) () --> (halt))", "condicao vazia"},
      {"(p r (a ^x {}) --> (halt))", "conjuncao vazia"},
      {"(p r --> (halt))", "sem condicoes"},
      {"(p r x (a) --> (halt))", "item antes da primeira condicao: x"},
  };
  for (const auto& c : cases) {
    test_console t(prelude + c.production + "\n(pm r)\n");
    ops5::start_interp(t.in);
    ops5::main_loop(t.in);
    // Not compiled (pm names no such rule), and the warning is no error.
    EXPECT_EQ(t.err(), std::string(">>> aviso: regra nao compilada: r: ") +
                           c.why + "\n>>> erro 15: regra nao definida: r\n")
        << c.production;
    EXPECT_EQ(t.in.errors.error_count, 1) << c.production;
  }
}

// A production whose left-hand side is gone (none is, today; the guard
// keeps save and edit from ever writing one without it).
TEST(SaveAndEdit, NeverWriteAProductionWithoutItsLeftHandSide) {
  char dir_template[] = "/tmp/ops5_session_XXXXXX";
  std::string dir = mkdtemp(dir_template);
  std::string saved = dir + "/saved.ops";
  test_console t(prelude + "(p other (a ^x 1) --> (write one (crlf)))\n");
  ops5::start_interp(t.in);
  ops5::main_loop(t.in);
  ops5::production* ok =
      ops5::find_production(t.in, ops5::find_symbol(t.in, "ok", 2));
  ASSERT_NE(ok, nullptr);
  ok->lhs = nullptr;
  std::string more = "(save " + saved + ")\n(editor true)\n(edit ok)\n(wm)\n";
  FILE* console = fmemopen(more.data(), more.size(), "r");
  t.in.inputs.console.stream = console;
  t.in.shell.exit_requested = false;
  ops5::main_loop(t.in);
  EXPECT_EQ(t.err(),
            ">>> aviso: regra sem lado esquerdo nao salva: ok\n"
            ">>> aviso: regra sem lado esquerdo nao editavel: ok\n");
  fclose(console);
  // The file holds the other production only and loads back cleanly.
  auto r = run_ops5("(load " + saved + ")\n(make a ^x 1)\n(run)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "ops5: ops5: ops5: one \nops5: ");
  EXPECT_EQ(r.status, 0);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
