#include "app/shell/panel/UpdatedLabel.h"

#include <cstdint>
#include <string>

namespace orvane::app::panel {
namespace {

// ICU's short-style English patterns: the unit is abbreviated whatever the count, but for days.
struct UnitText {
  const char* one;
  const char* other;
};

struct Amount {
  std::int64_t count;
  UnitText text;
};

// The largest unit with a whole count in the elapsed time; counts are truncated.
Amount largestUnit(std::chrono::seconds elapsed) {
  const std::int64_t s = elapsed.count();
  constexpr std::int64_t minute = 60, hour = 3600, day = 86400, week = 7 * day;
  constexpr std::int64_t month = 2'629'746, year = 31'556'952;  // mean Gregorian lengths
  if (s >= year) return {s / year, {"yr.", "yr."}};
  if (s >= month) return {s / month, {"mo.", "mo."}};
  if (s >= week) return {s / week, {"wk.", "wk."}};
  if (s >= day) return {s / day, {"day", "days"}};
  if (s >= hour) return {s / hour, {"hr.", "hr."}};
  if (s >= minute) return {s / minute, {"min.", "min."}};
  return {s, {"sec.", "sec."}};
}

}  // namespace

std::string timeLabel(std::chrono::system_clock::time_point at, std::chrono::system_clock::time_point now) {
  if (now < at + std::chrono::seconds(30)) return "just now";
  const Amount amount = largestUnit(std::chrono::duration_cast<std::chrono::seconds>(now - at));
  // Counts stay below 1,000 (which en_US would group): system_clock times lie within 292 years of 1970.
  return std::to_string(amount.count) + " " + (amount.count == 1 ? amount.text.one : amount.text.other) + " ago";
}

std::string updatedLabel(std::optional<std::chrono::system_clock::time_point> lastSyncedAt,
                         std::chrono::system_clock::time_point now) {
  if (!lastSyncedAt) return "Not yet synced";
  return "Updated " + timeLabel(*lastSyncedAt, now);
}

}  // namespace orvane::app::panel
