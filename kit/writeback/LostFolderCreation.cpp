#include "kit/writeback/LostFolderCreation.h"

#include <cstdint>
#include <iterator>
#include <set>
#include <tuple>
#include <vector>

#include "kit/writeback/WriteBackError.h"

namespace orvane::lostFolderCreation {
namespace {

constexpr std::size_t pageLimit = 200;

// The workspace a parent is in, by the mirror's rows above it.
std::string workspaceOf(const SyncDatabase& db, const SyncItem& parent) {
  SyncItem at = parent;
  for (int depth = 0; at.entity != "workspace"; ++depth) {
    // A chain longer than any real tree is a broken mirror, not a deep one.
    if (!at.parentId || depth > 10'000) throw WriteBackError(WriteBackError::Kind::itemNotFound);
    auto up = db.item(*at.parentId);
    if (!up) throw WriteBackError(WriteBackError::Kind::itemNotFound);
    at = std::move(*up);
  }
  return at.id;
}

std::set<std::string> decodedIds(const std::optional<std::string>& encoded) {
  if (!encoded) return {};
  try {
    const auto ids = json::decodeBytes<std::vector<std::string>>(*encoded);
    return {ids.begin(), ids.end()};
  } catch (const json::DecodingError&) {
    return {};
  }
}

// Every page of the listing: the folder made may be on any of them. An answer without a total is
// the whole listing.
std::vector<FolderDTO> listedFolders(const APIClient& api, const std::string& domain, const std::string& workspaceId,
                                     bool underWorkspace) {
  std::vector<FolderDTO> all;
  for (std::int64_t page = 1;; ++page) {
    // A folder's children come only with the whole workspace's folders.
    QueryItems query{{"workspaceId", workspaceId},
                     {"propagate", underWorkspace ? "false" : "true"},
                     {"trashed", "false"},
                     {"page", std::to_string(page)},
                     {"limit", std::to_string(pageLimit)}};
    auto listed = api.getList<std::vector<FolderDTO>>("folders", domain, std::move(query));
    const std::size_t count = listed.data ? listed.data->size() : 0;
    if (listed.data) std::move(listed.data->begin(), listed.data->end(), std::back_inserter(all));
    const std::optional<double> total = listed.metadata ? listed.metadata->total : std::nullopt;
    if (count == 0 || !total || static_cast<double>(all.size()) >= *total) return all;
  }
}

}  // namespace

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
  const std::string workspaceId = underWorkspace ? parent.id : workspaceOf(db, parent);
  const std::set<std::string> known = decodedIds(knownBefore);
  std::optional<FolderDTO> found;
  for (FolderDTO& folder : listedFolders(api, domain, workspaceId, underWorkspace)) {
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
