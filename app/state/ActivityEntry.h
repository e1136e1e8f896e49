#pragma once

// One line of the recent-activity feed: the text as shown, when the coordinator recorded it during
// a pull (not when the change happened), and which way the change went. Plain values; a list of
// entries equals another when both have the same entries in the same order.

#include <chrono>
#include <string>
#include <vector>

#include <QMetaType>

namespace orvane::app {

enum class ActivityDirection {
  fromWeb,   // changed on the service and pulled into the mirror
  toOrvane,  // changed here and written back to the service by the file-provider process
};

struct ActivityEntry {
  std::string text;
  std::chrono::system_clock::time_point at;
  ActivityDirection direction = ActivityDirection::fromWeb;

  friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};

using ActivityList = std::vector<ActivityEntry>;

}  // namespace orvane::app

Q_DECLARE_METATYPE(orvane::app::ActivityList)
