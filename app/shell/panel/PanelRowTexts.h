#pragma once

// The texts of the panel's list rows and cards: a recent Transfer's title and subtitle, a conflict
// card's title. Ages are timeLabel()'s (UpdatedLabel.h). Pure; any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane::app::panel {

// "1 item", else the count and " items" (0 included).
std::string itemCountText(std::int64_t files, std::int64_t folders);
// "1 download", else the count and " downloads"; then " · " and the age when createdAt reads as an
// ISO 8601 date-time (with or without fractional seconds).
std::string transferSubtitle(std::int64_t downloads, const std::optional<std::string>& createdAt,
                             std::chrono::system_clock::time_point now);
// The name between typographic quotes: “name” changed in two places.
std::string conflictTitle(const std::string& finderName);

}  // namespace orvane::app::panel
