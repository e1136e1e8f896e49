#pragma once

// Prunes from the mirror the workspaces and folders the service no longer returns (revoked
// containers), with everything below them: a tombstone for each top-most one, then its subtree.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/sync/BootstrapService.h"
#include "kit/sync/SyncDatabase.h"
#include "kit/sync/SyncItem.h"

namespace orvane::SubtreeReconciler {

std::set<std::string> disappearedIds(const std::set<std::string>& mirrorIds,
                                     const std::set<std::string>& accessibleIds);

// The top-most live containers of the mirror that are not accessible; none when the accessible
// set is absent or empty.
std::set<std::string> containerRootsToPrune(const std::optional<std::set<std::string>>& accessibleIds,
                                            const std::vector<SyncItem>& mirror);

// As above, sparing every folder below a workspace whose folder answer came back empty.
std::set<std::string> containerRootsToPrune(const AccessibleContainerListing& listing,
                                            const std::vector<SyncItem>& mirror);

// In id order: the root's tombstone, then its subtree. The first failure stops the loop.
void prune(const std::set<std::string>& roots, const std::string& domain, const SyncDatabase& database);

}  // namespace orvane::SubtreeReconciler
