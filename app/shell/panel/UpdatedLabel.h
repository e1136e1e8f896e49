#pragma once

// The line that tells when the last sync happened: "Not yet synced" without a date, "Updated just
// now" within 30 seconds (or for a date in the future), else "Updated " and the relative date-time
// text of ICU's formatter in the short style for "en_US" ("Updated 5 min. ago"), in the largest
// whole unit that fits: seconds, minutes, hours, days, weeks, months or years.
//
// That text is written out here rather than asked of ICU: its formatter loads some 4 MB of locale
// data into the panel, which shows the line from its first frame. Pure; any thread.

#include <chrono>
#include <optional>
#include <string>

namespace orvane::app::panel {

// The age of a date: "just now" below 30 seconds (or in the future), else the relative text
// ("5 min. ago").
std::string timeLabel(std::chrono::system_clock::time_point at, std::chrono::system_clock::time_point now);

std::string updatedLabel(std::optional<std::chrono::system_clock::time_point> lastSyncedAt,
                         std::chrono::system_clock::time_point now);

}  // namespace orvane::app::panel
