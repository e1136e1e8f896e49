#pragma once

// Byte counts the database and the service hold as doubles, made into 64-bit integers in one
// place, and the integer arithmetic done on them. Pure functions; any thread; nothing throws.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace orvane::app {

// Not finite or below 0 gives 0; 2^63 or more gives INT64_MAX; anything else is truncated toward
// zero. A corrupt row must not turn into a negative or wrapped size.
constexpr std::int64_t byteCount(double bytes) {
  if (!(bytes > 0.0) || bytes == std::numeric_limits<double>::infinity()) return 0;  // NaN fails the test
  if (bytes >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(bytes);
}

// The same for a size that may be absent, where not knowing is a value of its own: absent or not
// finite gives none.
inline std::optional<std::int64_t> knownByteCount(std::optional<double> bytes) {
  if (!bytes || !std::isfinite(*bytes)) return std::nullopt;
  return byteCount(*bytes);
}

// a + b held at INT64_MAX; both non-negative.
constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

// a × b ÷ c rounded toward zero with the product in 128 bits, so two sizes near 2^63 do not
// overflow; all non-negative, c above 0. The result is held at INT64_MAX.
constexpr std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  const __int128 q = static_cast<__int128>(a) * b / c;
  return q > std::numeric_limits<std::int64_t>::max() ? std::numeric_limits<std::int64_t>::max()
                                                      : static_cast<std::int64_t>(q);
}

}  // namespace orvane::app
