/*
 * Checks parseInternetDateTime, which turns a date-time written with a 'T', a 'Z' or a ±hh:mm
 * offset, and an optional fraction of any length, into a system_clock time point, and gives
 * nullopt for anything else.
 */
#include "app/transfer/Iso8601.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

using namespace std::chrono;

TEST(Iso8601, ReadsInternetDateTimesWithOrWithoutFractionalSeconds) {
  const auto base = sys_days{2026y / 7 / 1} + 12h + 30min + 5s;
  struct Case {
    const char* text;
    std::optional<system_clock::time_point> at;
  };
  // Offsets are subtracted to reach UTC: 14:30:05+02:00 is base, and 10:00:05.5-02:30 adds two and
  // a half hours to give base plus 500ms. Nine fraction digits survive as nanoseconds. Month 13,
  // 29 February in a non-leap year and hour 24 are rejected.
  const Case cases[] = {
      {"2026-07-01T12:30:05Z", base},
      {"2026-07-01T12:30:05.250Z", base + 250ms},
      {"2026-07-01T12:30:05.123456789Z", base + 123456789ns},
      {"2026-07-01T14:30:05+02:00", base},
      {"2026-07-01T10:00:05.5-02:30", base + 500ms},
      {"2024-02-29T00:00:00Z", sys_days{2024y / 2 / 29}},
      // Not internet date-times.
      {"", std::nullopt},
      {"2026-07-01", std::nullopt},
      {"2026-07-01T12:30:05", std::nullopt},    // no zone
      {"2026-07-01 12:30:05Z", std::nullopt},   // no T
      {"2026-07-01T12:30:05.Z", std::nullopt},  // empty fraction
      {"2026-07-01T12:30:05Zjunk", std::nullopt},
      {"2026-07-01T12:30:05+0200", std::nullopt},
      {"2026-13-01T12:30:05Z", std::nullopt},
      {"2025-02-29T12:30:05Z", std::nullopt},
      {"2026-07-01T24:00:00Z", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parseInternetDateTime(c.text);
    // ASSERT, so *c.at is only read when both sides hold a value.
    ASSERT_EQ(got.has_value(), c.at.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.at);
    }
  }
}

}  // namespace
}  // namespace orvane::app
