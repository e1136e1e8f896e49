/*
 * Decides which workspaces and folders to drop from the mirror, and drops them. The listing
 * overload first adds to the accessible set the folders below workspaces whose folder answer came
 * back empty. It then hands over to the optional overload, which finds the live containers missing
 * from that set and keeps only those whose parent is not missing too. prune tombstones each of
 * those roots and deletes its subtree. Trashed or locally purged containers, and all files, play
 * no part.
 */
#include "kit/sync/SubtreeReconciler.h"

#include <map>
#include <unordered_set>

namespace orvane::SubtreeReconciler {
namespace {

bool isLiveContainer(const SyncItem& item) {
  return (item.entity == "workspace" || item.entity == "folder") && !item.trashedAt && !item.locallyPurged;
}

// Only live containers enter the map, so topOf and the root test stop climbing at a file or at a
// trashed or purged parent.
std::map<std::string, std::string> parentMap(const std::vector<SyncItem>& mirror) {
  std::map<std::string, std::string> parents;
  for (const auto& item : mirror) {
    if (isLiveContainer(item) && item.parentId) parents[item.id] = *item.parentId;
  }
  return parents;
}

// Follows the parent map upwards; a cycle ends the walk where it closes.
std::string topOf(const std::string& id, const std::map<std::string, std::string>& parents) {
  // The start id counts as seen. With A's parent B and B's parent A, a walk from A moves to B,
  // then finds A already seen and returns B.
  std::unordered_set<std::string> seen{id};
  std::string current = id;
  for (auto it = parents.find(current); it != parents.end(); it = parents.find(current)) {
    if (!seen.insert(it->second).second) break;
    current = it->second;
  }
  return current;
}

}  // namespace

std::set<std::string> disappearedIds(const std::set<std::string>& mirrorIds,
                                     const std::set<std::string>& accessibleIds) {
  std::set<std::string> out;
  for (const auto& id : mirrorIds) {
    if (!accessibleIds.contains(id)) out.insert(id);
  }
  return out;
}

std::set<std::string> containerRootsToPrune(const std::optional<std::set<std::string>>& accessibleIds,
                                            const std::vector<SyncItem>& mirror) {
  // An absent or empty accessible set prunes nothing, so an empty answer cannot empty the mirror.
  if (!accessibleIds || accessibleIds->empty()) return {};
  std::set<std::string> live;
  for (const auto& item : mirror) {
    if (isLiveContainer(item)) live.insert(item.id);
  }
  const std::set<std::string> missing = disappearedIds(live, *accessibleIds);
  if (missing.empty()) return {};
  const auto parents = parentMap(mirror);
  std::set<std::string> roots;
  for (const auto& id : missing) {
    auto parent = parents.find(id);
    // Example: workspace W and its folder F are both missing. F's parent W is missing, so F is not
    // a root. W has no parent in the map, so it is one, and pruning W removes F with it.
    if (parent == parents.end() || !missing.contains(parent->second)) roots.insert(id);
  }
  return roots;
}

std::set<std::string> containerRootsToPrune(const AccessibleContainerListing& listing,
                                            const std::vector<SyncItem>& mirror) {
  if (listing.ids.empty()) return {};
  std::set<std::string> accessible = listing.ids;
  if (!listing.emptyFolderWorkspaceIds.empty()) {
    const auto parents = parentMap(mirror);
    for (const auto& item : mirror) {
      if (isLiveContainer(item) && item.entity == "folder" &&
          listing.emptyFolderWorkspaceIds.contains(topOf(item.id, parents))) {
        accessible.insert(item.id);
      }
    }
  }
  return containerRootsToPrune(std::optional(accessible), mirror);
}

void prune(const std::set<std::string>& roots, const std::string& domain, const SyncDatabase& database) {
  for (const auto& root : roots) {  // a std::set iterates in ascending id order
    // The tombstone is written first, then the subtree is deleted.
    database.rememberTombstone(domain, root);
    database.deleteSubtree(root);
  }
}

}  // namespace orvane::SubtreeReconciler
