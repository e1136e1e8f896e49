#include "app/state/RecentActivity.h"

#include <algorithm>
#include <set>

namespace orvane::app {

ActivityList mergedRecentActivity(const std::vector<std::string>& orderedIds,
                                  const std::map<std::string, ActivityList>& activityById) {
  // The map's keys come in ascending order, which is the order of the ids missing from orderedIds.
  std::vector<std::string> ids = orderedIds;
  for (const auto& [id, entries] : activityById)
    if (std::find(orderedIds.begin(), orderedIds.end(), id) == orderedIds.end()) ids.push_back(id);

  ActivityList combined;
  std::set<std::string> taken;
  for (const std::string& id : ids) {
    if (!taken.insert(id).second) continue;
    auto found = activityById.find(id);
    if (found != activityById.end()) combined.insert(combined.end(), found->second.begin(), found->second.end());
  }
  // Stable: equal times keep id order and each quivel's own order.
  std::stable_sort(combined.begin(), combined.end(),
                   [](const ActivityEntry& a, const ActivityEntry& b) { return a.at > b.at; });
  if (combined.size() > recentActivityLimit) combined.resize(recentActivityLimit);
  return combined;
}

namespace {

std::string countedItems(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

}  // namespace

std::string uploadedActivityText(std::int64_t count) { return countedItems(count) + " uploaded to Orvane"; }

std::string webUpdateActivityText(std::int64_t count) { return countedItems(count) + " updated from the web"; }

}  // namespace orvane::app
