#pragma once

// A folder creation whose answer never came may have made the folder on the service. Sending it
// again would make a second folder of the same name, and the user's folder would be numbered
// past the first. So before the first request the creation notes which folders of that name the
// mirror already knows under the parent, and a later attempt first looks through every page of
// the parent's listing on the service for a folder of that name that was not among them: that
// folder is the one the lost answer named. Blocking, any thread; the lookup throws what the API
// client throws.

#include <optional>
#include <set>
#include <string>

#include "kit/client/APIClient.h"
#include "kit/sync/SyncDatabase.h"

namespace orvane::lostFolderCreation {

// The ids of the parent's folders named `name` as the mirror knows them now, encoded for the
// creation's resume row.
std::string knownNamesakes(const SyncDatabase& db, const std::string& name, const SyncItem& parent,
                           const std::string& domain);
// The ids knownNamesakes encoded; none when absent or unreadable.
std::set<std::string> decodedNamesakes(const std::optional<std::string>& encoded);

// The folder named `name` under parent on the service that is not among knownBefore (what
// knownNamesakes gave before the first request; absent counts as none), the oldest when there are
// several; none when the service has no such folder, so the creation was never made.
std::optional<FolderDTO> madeOnService(const APIClient& api, const SyncDatabase& db, const std::string& name,
                                       const SyncItem& parent, const std::string& domain,
                                       const std::optional<std::string>& knownBefore);

}  // namespace orvane::lostFolderCreation
