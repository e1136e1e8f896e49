/*
 * Checks the helpers that turn a double-typed size into a non-negative int64 byte count and
 * combine counts without signed overflow. byteCount maps NaN and the infinities to 0 and
 * knownByteCount maps them to nullopt. Both truncate fractions, raise negatives to 0 and cap
 * values at or above 2^63 at the int64 maximum. saturatingAdd caps at that maximum, and mulDiv
 * must give a*b/c even when a*b needs more than 64 bits.
 */
#include "app/transfer/ByteSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane::app {
namespace {

constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ByteSize, ConvertsEveryDoubleToACountWithoutWrapping) {
  struct Case {
    const char* name;
    double in;
    std::int64_t count;                 // byteCount
    std::optional<std::int64_t> known;  // knownByteCount
  };
  const Case cases[] = {
      {"NaN", std::nan(""), 0, std::nullopt},
      {"+infinity", inf, 0, std::nullopt},
      {"-infinity", -inf, 0, std::nullopt},
      {"negative", -3.5, 0, 0},
      {"fraction truncates", 1536.9, 1536, 1536},
      {"largest double below 2^63", 9223372036854774784.0, 9223372036854774784, 9223372036854774784},
      {"2^63", 9223372036854775808.0, max64, max64},
      {"far above", 1e300, max64, max64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(byteCount(c.in), c.count);
    EXPECT_EQ(knownByteCount(c.in), c.known);
  }
  EXPECT_EQ(knownByteCount(std::nullopt), std::nullopt);
}

TEST(ByteSize, SumsSaturateAndSharesMultiplyWithoutOverflow) {
  EXPECT_EQ(saturatingAdd(max64 - 1, 2), max64);
  EXPECT_EQ(saturatingAdd(max64 - 2, 2), max64);
  EXPECT_EQ(saturatingAdd(40, 2), 42);
  // Two sizes near 2^63: a 64-bit product would wrap.
  EXPECT_EQ(mulDiv(max64, 200, max64), 200);
  // (2^63-1)/2 is 4611686018427387903; times 300, over 2^63-1, this is just under 150, so 149
  // shows that the result truncates.
  EXPECT_EQ(mulDiv(max64 / 2, 300, max64), 149);
}

}  // namespace
}  // namespace orvane::app
