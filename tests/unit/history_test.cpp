// back: an undone firing goes back into the conflict set only when the
// network holds its match now.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

using ops5_test::without_prompts;

namespace {

// mk makes (c ^v 1), f fires on it unless a (t) exists; both have fired
// and a (t) has been made when each case begins.
const char* const program =
    "(literalize c v)\n(literalize t k)\n"
    "(p mk (c ^v 0) --> (make c ^v 1))\n"
    "(p f (c ^v { <x> 1 }) - (t) --> (write f sees <x> (crlf)))\n"
    "(make c ^v 0)\n(run 2)\n";

struct back_case {
  const char* name;
  const char* input;  // after the program
  const char* out;    // after the two firings' "f sees 1"
};

const back_case cases[] = {
    // f's match is blocked by (t): undoing f must not revive it, and
    // undoing mk then deletes the element f would have read.
    {"blocked firing stays out", "(make t)\n(back 2)\n(cs)\n(run 1)\n(wm)\n",
     "mk, (1)\n\n1: (c ^v 0)\n3: (t)\n4: (c ^v 1)\n"},
    // The released element's record serves a new element: only the new
    // match is in the set, and f fires once on it.
    {"element reused after removal",
     "(make t)\n(back 2)\n(remove 3)\n(make c ^v 1)\n(cs)\n(run)\n(wm)\n",
     "f, (4)\nmk, (1)\n\nf sees 1 \nf sees 1 \n"
     "1: (c ^v 0)\n4: (c ^v 1)\n5: (c ^v 1)\n"},
    // Unblocked later, the match comes back through the network once.
    {"unblocked match comes back once",
     "(make t)\n(back 1)\n(cs)\n(remove 3)\n(cs)\n(run)\n(wm)\n",
     "\nf, (2)\n\nf sees 1 \n1: (c ^v 0)\n2: (c ^v 1)\n"},
    // Nothing blocks f: back puts it back and it fires again.
    {"plain back", "(back 1)\n(cs)\n(run)\n(back 2)\n(cs)\n",
     "f, (2)\n\nf sees 1 \nmk, (1)\n\n"},
};

// Each case's input after the program: no error, and the output given.
template <size_t n>
void run_cases(const char* program, const back_case (&cases)[n],
               const std::string& before = "") {
  for (const back_case& c : cases) {
    ops5_test::run_result r =
        ops5_test::run_ops5(std::string(program) + c.input);
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(without_prompts(r.out), before + c.out) << c.name;
  }
}

TEST(Back, RevivesOnlyWhatTheNetworkHolds) {
  run_cases(program, cases, "f sees 1 \n");
}

// r1 makes (b) from (a), r2 then removes the (a): undoing r2 brings (a)
// back, and with it r1's match, which has fired already (refraction).
const char* const refraction_program =
    "(p r1 (a) --> (make b))\n"
    "(p r2 (b) (a) --> (remove 2))\n"
    "(make a)\n(run 2)\n(back 1)\n";

const back_case refraction_cases[] = {
    {"only the undone firing is back", "(cs)\n", "r2, (2 1)\n\n"},
    {"the fired match does not fire again", "(run)\n(wm)\n", "2: (b)\n"},
    {"undoing the first firing too brings its match back", "(back 1)\n(cs)\n",
     "r1, (1)\n\n"},
};

TEST(Back, FiredMatchesStayOutOfTheConflictSet) {
  run_cases(refraction_program, refraction_cases);
}

// Firings whose elements a top-level remove frees keep their time tags in
// dump; the stand-ins are reused, so steady churn does not grow them
// beyond what the ring's tokens can name.
TEST(Back, RemovedElementsKeepTheirTagsAndStandInsAreReused) {
  std::string input = "(literalize a x)\n(p r (a) --> (write))\n";
  for (int i = 1; i <= 100; ++i)
    input += "(make a ^x 1)\n(run 1)\n(remove " + std::to_string(i) + ")\n";
  input += "(dump)\n";
  ops5_test::test_console t(input);
  const char* argv[] = {};
  ops5::run_main(t.in, 0, argv);
  std::string out = t.out();
  // The oldest kept firing is number 69, made on element 69.
  EXPECT_NE(out.find("\n  69: r                    69\t\t\t\t"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n 100: r                   100\t\t\t\t"),
            std::string::npos);
  EXPECT_LE(t.in.history.stand_ins.size(), 33u);
}

}  // namespace
