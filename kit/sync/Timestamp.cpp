/*
 * Formats a time point as UTC ISO 8601 text, whole seconds only.
 */
#include "kit/sync/Timestamp.h"

#include <ctime>

namespace orvane {

std::string iso8601(std::chrono::system_clock::time_point time) {
  // floor rounds down before the epoch as well, so half a second before it prints as
  // 1969-12-31T23:59:59Z.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(time));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

}  // namespace orvane
