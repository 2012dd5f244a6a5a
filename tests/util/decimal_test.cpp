/*
 * Checks that doubles are written without an exponent, in the fewest digits that read back as the
 * same value.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "util/decimal.h"

TEST(PlainDouble, ShortestPositionalText) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {48.0, "48"},
      {-12.3445, "-12.3445"},
      {48.1365, "48.1365"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "0.0000001"},
      {-2.5e-10, "-0.00000000025"},
      {180, "180"},
      {1e21, "1000000000000000000000"},
      {0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_plain_double(c.value), c.text);
  // Compared exactly: the text must parse to the same double, not a near one.
  for (double v : {48.123456789012345, -0.000123456789, 179.99999999999997}) {
    EXPECT_EQ(std::stod(format_plain_double(v)), v);
  }
}
