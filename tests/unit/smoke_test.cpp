#include <gtest/gtest.h>

#include "core/interp.h"

TEST(Interp, TwoSideBySide) {
  ops5::interp a, b;
  EXPECT_NE(&a.symbols, &b.symbols);
}
