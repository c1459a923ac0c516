// Second reading of the image area: faults found by review.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "image/image.h"
#include "interp.h"
#include "test_util.h"

using namespace ops5;
using ops5_test::test_console;

namespace {

std::string fresh_and_read(test_console& t, FILE* f) {
  t.in.opt.symtab_size = 2000;
  start_interp(t.in);
  EXPECT_FALSE(read_image(t.in, f));
  return t.out();
}

}  // namespace

// A file that never ends is refused, not read until memory runs out.
TEST(ImageReview, EndlessFileIsRefused) {
  FILE* f = fopen("/dev/zero", "rb");
  ASSERT_NE(f, nullptr);
  test_console t;
  // All zeros: empty sections, then bytes left over.
  EXPECT_EQ(fresh_and_read(t, f), "*** erro de execucao: leitura regras\n");
  fclose(f);
  EXPECT_EQ(t.in.prods.count, 0);
}

// Firings whose elements a top-level remove frees keep their time tags in
// dump; the stand-ins are reused, so steady churn does not grow them
// beyond what the ring's tokens can name.
TEST(HistoryReview, RemovedElementsKeepTheirTagsAndStandInsAreReused) {
  std::string input = "(literalize a x)\n(p r (a) --> (write))\n";
  for (int i = 1; i <= 100; ++i)
    input += "(make a ^x 1)\n(run 1)\n(remove " + std::to_string(i) + ")\n";
  input += "(dump)\n";
  test_console t(input);
  const char* argv[] = {};
  run_main(t.in, 0, argv);
  std::string out = t.out();
  // The oldest kept firing is number 69, made on element 69.
  EXPECT_NE(out.find("\n  69: r                    69\t\t\t\t"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n 100: r                   100\t\t\t\t"),
            std::string::npos);
  EXPECT_LE(t.in.history.stand_ins.size(), 33u);
}
