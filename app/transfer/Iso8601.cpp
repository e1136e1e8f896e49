/*
 * Checks the fixed layout "YYYY-MM-DDThh:mm:ss" by character position, then an optional fraction
 * and a required zone, and rejects any text left over. year_month_day::ok rejects impossible dates
 * such as February 30. The result is the local time minus the offset.
 */
#include "app/transfer/Iso8601.h"

#include <cstddef>

namespace orvane::app {
namespace {

// Reads exactly `digits` decimal digits at `at`.
std::optional<int> number(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool charAt(std::string_view text, std::size_t at, char c) { return at < text.size() && text[at] == c; }

}  // namespace

std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(std::string_view text) {
  using namespace std::chrono;
  const auto y = number(text, 0, 4), mo = number(text, 5, 2), d = number(text, 8, 2);
  const auto h = number(text, 11, 2), mi = number(text, 14, 2), s = number(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s || !charAt(text, 4, '-') || !charAt(text, 7, '-') ||
      !charAt(text, 10, 'T') || !charAt(text, 13, ':') || !charAt(text, 16, ':'))
    return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // A leap second such as "23:59:60" fails here.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;

  std::size_t at = 19;
  nanoseconds fraction{0};
  if (charAt(text, at, '.')) {
    ++at;
    const std::size_t start = at;
    // The first fraction digit is worth 10^8 ns, so ".250" adds 200,000,000 + 50,000,000 + 0 = 250
    // ms.
    std::int64_t scale = 100'000'000;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fraction += nanoseconds((text[at] - '0') * scale);  // digits past nanoseconds add 0
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }

  minutes offset{0};
  if (charAt(text, at, 'Z')) {
    ++at;
  } else if (charAt(text, at, '+') || charAt(text, at, '-')) {
    const auto oh = number(text, at + 1, 2), om = number(text, at + 4, 2);
    if (!oh || !om || !charAt(text, at + 3, ':') || *oh > 23 || *om > 59) return std::nullopt;
    offset = hours(*oh) + minutes(*om);
    if (text[at] == '-') offset = -offset;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  const auto local = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s);
  // For example, "14:30:05.250+02:00" gives 12:30:05.250 UTC.
  return time_point_cast<system_clock::duration>(local - offset + fraction);
}

}  // namespace orvane::app
