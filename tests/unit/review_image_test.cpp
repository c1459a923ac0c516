// Second reading of the image area: faults found by review.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/interp.h"
#include "image/image.h"
#include "test_util.h"

using namespace ops5;
using ops5_test::test_console;

namespace {

std::string fresh_and_read(test_console& t, FILE* f) {
  t.in.opt.symtab_size = 2000;
  shell_init(t.in);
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
