#pragma once

// Reads the service's date-times: ISO 8601 internet date-time text ("2026-07-01T12:30:05Z",
// "2026-07-01T14:30:05.250+02:00"), with or without a decimal fraction of the second, a "Z" or a
// "±hh:mm" offset. Anything else, out-of-range fields included, gives none. Pure; any thread.

#include <chrono>
#include <optional>
#include <string_view>

namespace orvane::app {

std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(std::string_view text);

}  // namespace orvane::app
