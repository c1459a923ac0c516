/*
 * Two interpreters alive at once must have distinct `symbols` objects.
 */
#include <gtest/gtest.h>

#include "interp.h"

// Compares addresses, not contents: a static `symbols` would fail.
TEST(Interp, TwoSideBySide) {
  ops5::interp a, b;
  EXPECT_NE(&a.symbols, &b.symbols);
}
