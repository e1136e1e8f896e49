#include "kit/writeback/LostFolderCreation.h"

#include <set>
#include <tuple>
#include <vector>

#include "kit/writeback/ServiceListing.h"

namespace orvane::lostFolderCreation {

std::set<std::string> decodedNamesakes(const std::optional<std::string>& encoded) {
  if (!encoded) return {};
  try {
    const auto ids = json::decodeBytes<std::vector<std::string>>(*encoded);
    return {ids.begin(), ids.end()};
  } catch (const json::DecodingError&) {
    return {};
  }
}

std::string knownNamesakes(const SyncDatabase& db, const std::string& name, const SyncItem& parent,
                           const std::string& domain) {
  std::vector<std::string> ids;
  for (const SyncItem& child : db.children(parent.id, domain)) {
    if (child.entity == "folder" && child.name == name) ids.push_back(child.id);
  }
  return json::encodeBytes(ids);
}

std::optional<FolderDTO> madeOnService(const APIClient& api, const SyncDatabase& db, const std::string& name,
                                       const SyncItem& parent, const std::string& domain,
                                       const std::optional<std::string>& knownBefore) {
  const bool underWorkspace = parent.entity == "workspace";
  const std::string workspaceId = underWorkspace ? parent.id : serviceListing::workspaceOf(db, parent);
  const std::set<std::string> known = decodedNamesakes(knownBefore);
  std::optional<FolderDTO> found;
  // Every page: the folder made may be on any of them. A folder's children come only with the
  // whole workspace's folders.
  for (FolderDTO& folder : serviceListing::folders(api, domain, workspaceId, underWorkspace)) {
    // Read as the mirror reads it: a folder without a parent folder is in its workspace.
    const bool inParent = folder.parentId.value_or(folder.workspaceId) == parent.id;
    if (!inParent || folder.name != name || folder.trashedAt || known.contains(folder.id)) continue;
    if (!found || std::tie(folder.createdAt, folder.id) < std::tie(found->createdAt, found->id)) {
      found = std::move(folder);
    }
  }
  return found;
}

}  // namespace orvane::lostFolderCreation
