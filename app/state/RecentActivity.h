#pragma once

// The one recent-activity feed of every synced quivel, and the texts of its entries. Pure
// functions; callers run them on the main thread with values read from the coordinators.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/state/ActivityEntry.h"

namespace orvane::app {

// At most this many entries: per coordinator, and in the merged feed.
inline constexpr std::size_t recentActivityLimit = 5;

// Merges each quivel's entries (newest first) into one list of at most five, newest first. Quivels
// are taken in orderedIds order (each id once), then the quivels missing from orderedIds in
// ascending id order; entries recorded at the same time keep that order, and each quivel's own.
// An id without entries contributes nothing.
ActivityList mergedRecentActivity(const std::vector<std::string>& orderedIds,
                                  const std::map<std::string, ActivityList>& activityById);

// "1 item uploaded to Orvane", "2 items uploaded to Orvane".
std::string uploadedActivityText(std::int64_t count);
// "1 item updated from the web", "3 items updated from the web".
std::string webUpdateActivityText(std::int64_t count);

}  // namespace orvane::app
