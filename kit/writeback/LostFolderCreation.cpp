#include "kit/writeback/LostFolderCreation.h"

#include <set>
#include <tuple>
#include <vector>

#include "kit/writeback/WriteBackError.h"

namespace orvane::lostFolderCreation {
namespace {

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
  // A folder's children come only with the whole workspace's folders.
  QueryItems query{
      {"workspaceId", workspaceId}, {"propagate", underWorkspace ? "false" : "true"}, {"trashed", "false"}};
  auto listed = api.getList<std::vector<FolderDTO>>("folders", domain, std::move(query));
  if (!listed.data) return std::nullopt;

  const std::set<std::string> known = decodedIds(knownBefore);
  std::optional<FolderDTO> found;
  for (FolderDTO& folder : *listed.data) {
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
