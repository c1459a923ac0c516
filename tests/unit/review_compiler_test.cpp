// Program compiler, second reading: cases found by probing the console.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "test_util.h"

using namespace ops5;
using ops5_test::test_console;

namespace {

struct session {
  test_console t;
  int status = 0;
  explicit session(const std::string& src,
                   std::function<void(compiler_ctx&)> hook = nullptr)
      : t(src) {
    if (hook) set_registration_hook(t.in, hook);
    try {
      status = run_main(t.in, 0, nullptr);
    } catch (const program_exit& e) {
      status = e.status;
    }
  }
  production* prod(const char* name) {
    symbol_id id = find_symbol(t.in, name, static_cast<int>(strlen(name)));
    return id == no_symbol ? nullptr : find_production(t.in, id);
  }
  int cs_size() {
    int n = 0;
    for (instantiation* i = t.in.cs.first; i; i = i->next) ++n;
    return n;
  }
};

// A first element that can never match (an empty disjunction) links
// nothing below the root; a later element without constant tests must
// then enter its join from the right only, never as element 1.
TEST(ReviewNetwork, UnsatisfiableFirstElementStaysUnsatisfiable) {
  const char* const cases[] = {
      "(p r (<< >>) (<x>) --> (halt))\n(make b)\n(make c)\n",
      "(p r (<< >> ^1 <x>) - (^2 <> <x>) --> (halt))\n(make b)\n",
      "(p r (<< >>) (<x>) (<y>) --> (halt))\n(make b)\n(make c)\n",
  };
  for (const char* src : cases) {
    session s(src);
    EXPECT_EQ(s.t.err(), "") << src;
    ASSERT_NE(s.prod("r"), nullptr) << src;
    EXPECT_EQ(s.cs_size(), 0) << src;
  }
  // A production added afterwards still sees every element.
  session s(
      "(p r (<< >>) (<x>) --> (halt))\n(p q (<y>) --> (halt))\n(make b)\n");
  EXPECT_EQ(s.cs_size(), 1);
  EXPECT_EQ(s.t.in.cs.first->prod, s.prod("q"));
}

// A name the table keeps without an entry point (as an image read leaves
// a function this build lacks) is refused with a warning, both as a call
// action and as a function term; a real entry point compiles.
TEST(ReviewActions, ExternalNameWithoutEntryPointIsRefusedWithAWarning) {
  auto hook = [](compiler_ctx& in) {
    register_external(in, "ghost", std::function<void(compiler_ctx&)>{});
    register_external(in, "real", [](compiler_ctx&) {});
  };
  session s(
      "(external ghost real)\n"
      "(p a (x) --> (call ghost))\n"
      "(p b (x) --> (write (ghost 1)))\n"
      "(p c (x) --> (call real) (write (real 1)))\n",
      hook);
  EXPECT_EQ(s.t.err(),
            ">>> aviso: regra nao compilada: a: funcao externa sem ponto de "
            "entrada: ghost\n"
            ">>> aviso: regra nao compilada: b: funcao externa sem ponto de "
            "entrada: ghost\n");
  EXPECT_EQ(s.prod("a"), nullptr);
  EXPECT_EQ(s.prod("b"), nullptr);
  EXPECT_NE(s.prod("c"), nullptr);
}

}  // namespace

namespace {

// The term of default and the file term of openfile have one cell hung
// after them, the name term of openfile two: a simple value below an
// accept, acceptline or external-function term is its operand unless it
// is the file term itself.  Each action lists as written and reads back.
TEST(ReviewListing, OperandsOfTermsInOpenfileAndDefault) {
  struct listing_case {
    const char* action;
    const char* text;
  };
  const listing_case cases[] = {
      {"(default (accept <x>) trace)", "\t(default (accept <x>) trace)"},
      {"(default (acceptline a b) write)",
       "\t(default (acceptline \"a\" \"b\") write)"},
      {"(default (f 1) accept)", "\t(default\n\t\t(\"f\" 1) accept)"},
      {"(default (acceptline) write)", "\t(default (acceptline) write)"},
      {"(openfile x (accept g) in)", "\t(openfile \"x\" (accept \"g\") in)"},
      {"(openfile x (f <x> 2) in)", "\t(openfile \"x\"\n\t\t(\"f\" <x> 2) in)"},
      {"(openfile (accept g) x in)", "\t(openfile (accept \"g\") \"x\" in)"},
      {"(openfile (accept) x in)", "\t(openfile (accept) \"x\" in)"},
      {"(openfile (f) (acceptline a) out)",
       "\t(openfile\n\t\t(\"f\") (acceptline \"a\") out)"},
  };
  auto hook = [](compiler_ctx& in) {
    register_external(in, "f", [](compiler_ctx&) {});
  };
  const std::string head = "(external f)\n";
  for (const listing_case& c : cases) {
    std::string expected =
        std::string("\n(p r\n\t(\"a\" \n\t\t ^1 <x>)\n-->\n") + c.text + ")\n";
    session s(head + "(p r (a ^1 <x>) --> " + c.action + ")\n(pm)\n", hook);
    EXPECT_EQ(s.t.err(), "") << c.action;
    std::string out = s.t.out();
    for (size_t i; (i = out.find("ops5: ")) != std::string::npos;)
      out.erase(i, 6);
    EXPECT_EQ(out, expected) << c.action;
    session back(head + expected + "(pm)\n", hook);
    EXPECT_EQ(back.t.err(), "") << c.action;
    EXPECT_NE(back.t.out().find(expected), std::string::npos) << c.action;
  }
}

}  // namespace
