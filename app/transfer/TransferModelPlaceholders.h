#pragma once

// Stand-ins until the staging, targets and size-conversion units arrive: when they do, delete
// this file and TransferModelPlaceholders.cpp, and include their headers instead.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace orvane::app {

// A byte size held as a double, in whole bytes: not finite or below 0 gives 0, 2^63 or more
// INT64_MAX, else truncated.
inline std::int64_t byteCount(const std::optional<double>& size) {
  if (!size || !std::isfinite(*size) || *size < 0) return 0;
  if (*size >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(*size);
}

}  // namespace orvane::app
