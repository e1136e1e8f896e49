#include "app/shell/panel/UpdatedLabel.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

namespace orvane::app::panel {
namespace {

// ICU formatters are not safe for concurrent use: one formatter behind one lock.
struct Formatter {
  std::mutex mutex;  // guards formatter
  std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
};

Formatter& sharedFormatter() {
  static Formatter shared;
  static std::once_flag made;
  std::call_once(made, [] {
    UErrorCode status = U_ZERO_ERROR;
    shared.formatter = std::make_unique<icu::RelativeDateTimeFormatter>(icu::Locale("en", "US"), nullptr,
                                                                         UDAT_STYLE_SHORT,
                                                                         UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) shared.formatter.reset();
  });
  return shared;
}

struct Amount {
  double value;
  URelativeDateTimeUnit unit;
};

// The largest unit with a whole count in the elapsed time; counts are truncated.
Amount largestUnit(std::chrono::seconds elapsed) {
  using namespace std::chrono;
  const auto s = elapsed.count();
  constexpr std::int64_t minute = 60, hour = 3600, day = 86400, week = 7 * day;
  constexpr std::int64_t month = 2'629'746, year = 31'556'952;  // mean Gregorian lengths
  if (s >= year) return {double(s / year), UDAT_REL_UNIT_YEAR};
  if (s >= month) return {double(s / month), UDAT_REL_UNIT_MONTH};
  if (s >= week) return {double(s / week), UDAT_REL_UNIT_WEEK};
  if (s >= day) return {double(s / day), UDAT_REL_UNIT_DAY};
  if (s >= hour) return {double(s / hour), UDAT_REL_UNIT_HOUR};
  if (s >= minute) return {double(s / minute), UDAT_REL_UNIT_MINUTE};
  return {double(s), UDAT_REL_UNIT_SECOND};
}

}  // namespace

std::string timeLabel(std::chrono::system_clock::time_point at, std::chrono::system_clock::time_point now) {
  if (now < at + std::chrono::seconds(30)) return "just now";
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - at);

  const Amount amount = largestUnit(elapsed);
  auto& shared = sharedFormatter();
  std::string text;
  {
    std::lock_guard lock(shared.mutex);
    if (shared.formatter) {
      UErrorCode status = U_ZERO_ERROR;
      icu::UnicodeString out;
      // A past date is a negative offset ("5 min. ago").
      shared.formatter->formatNumeric(-amount.value, amount.unit, out, status);
      if (U_SUCCESS(status)) out.toUTF8String(text);
    }
  }
  return text;
}

std::string updatedLabel(std::optional<std::chrono::system_clock::time_point> lastSyncedAt,
                         std::chrono::system_clock::time_point now) {
  if (!lastSyncedAt) return "Not yet synced";
  return "Updated " + timeLabel(*lastSyncedAt, now);
}

}  // namespace orvane::app::panel
