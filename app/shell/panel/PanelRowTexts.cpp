/*
 * Builds the plain strings for panel rows. Counts use the singular only for exactly 1, and the
 * subtitle adds an age only when the creation time parses.
 */
#include "app/shell/panel/PanelRowTexts.h"

#include "app/shell/panel/UpdatedLabel.h"
#include "app/transfer/Iso8601.h"

namespace orvane::app::panel {

std::string itemCountText(std::int64_t files, std::int64_t folders) {
  // Files and folders share one count: 2 files and 1 folder read "3 items".
  const std::int64_t n = files + folders;
  return n == 1 ? "1 item" : std::to_string(n) + " items";
}

std::string transferSubtitle(std::int64_t downloads, const std::optional<std::string>& createdAt,
                             std::chrono::system_clock::time_point now) {
  std::string text = downloads == 1 ? "1 download" : std::to_string(downloads) + " downloads";
  if (!createdAt) return text;
  const auto at = parseInternetDateTime(*createdAt);
  // An unparsable date silently drops the age and keeps the download count alone.
  if (!at) return text;
  return text + " \u00B7 " + timeLabel(*at, now);
}

std::string conflictTitle(const std::string& finderName) {
  return "\u201C" + finderName + "\u201D changed in two places";
}

}  // namespace orvane::app::panel
