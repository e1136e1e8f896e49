/*
 * Answers listing queries from the per-workspace indexes in creation order, leaving out revoked
 * workspaces and folders hidden by visibility. Folders are filtered anew on each call. File
 * matches are computed once per scope key, kept in fileListings and cut into pages from there.
 */
#include "testing/fakeservice/ContentListing.h"

#include <algorithm>
#include <span>

#include "testing/fakeservice/Visibility.h"

namespace orvane::testing::listing {
namespace {

bool knownAndVisible(const QuivelContent& content, const std::string& workspaceId) {
  return content.workspaces.contains(workspaceId) &&
         !visibility::isHidden(content, EntityKind::workspace, workspaceId);
}

bool trashedMatches(const std::optional<std::string>& trashedAt, const std::optional<bool>& wanted) {
  // An absent filter accepts both; otherwise the record's trashed state must equal it.
  return !wanted || *wanted == trashedAt.has_value();
}

template <class Record>
std::span<const Record* const> indexOf(const std::unordered_map<std::string, std::vector<const Record*>>& index,
                                       const std::string& workspaceId) {
  // A workspace that never had a folder or file has no index entry and yields an empty span.
  auto it = index.find(workspaceId);
  if (it == index.end()) return {};
  return it->second;
}

std::string listingKey(const Scope& scope) {
  // Each scope gets its own key: workspace "w1", propagate true, trashed false gives
  // "w1|deep|none".
  const char* trashed = !scope.trashed ? "any" : (*scope.trashed ? "only" : "none");
  return scope.workspaceId + (scope.propagate ? "|deep|" : "|top|") + trashed;
}

FileMatches matchFiles(const QuivelContent& content, const Scope& scope) {
  const auto hidden = visibility::hiddenFolders(content, scope.workspaceId);
  FileMatches matches;
  for (const FileDTO* file : indexOf(content.filesByWorkspace, scope.workspaceId)) {
    // Without propagate only files with no folder are kept; files in hidden folders are always
    // dropped.
    if (!scope.propagate && file->folderId) continue;
    if (file->folderId && hidden.contains(*file->folderId)) continue;
    if (trashedMatches(file->trashedAt, scope.trashed)) matches.push_back(file);
  }
  return matches;
}

}  // namespace

std::vector<WorkspaceDTO> workspaces(const QuivelContent& content) {
  std::vector<WorkspaceDTO> out;
  for (const WorkspaceDTO* workspace : content.workspaceOrder) {
    // Only a workspace revoked by itself is left out here.
    if (!content.revoked.contains(workspace->id)) out.push_back(*workspace);
  }
  return out;
}

std::optional<std::vector<FolderDTO>> folders(const QuivelContent& content, const Scope& scope) {
  if (!knownAndVisible(content, scope.workspaceId)) return std::nullopt;
  const auto hidden = visibility::hiddenFolders(content, scope.workspaceId);
  std::vector<FolderDTO> out;
  for (const FolderDTO* folder : indexOf(content.foldersByWorkspace, scope.workspaceId)) {
    if (!scope.propagate && folder->parentId) continue;
    if (hidden.contains(folder->id) || !trashedMatches(folder->trashedAt, scope.trashed)) continue;
    out.push_back(*folder);
  }
  return out;
}

std::optional<FilePage> files(QuivelContent& content, const Scope& scope, std::size_t page, std::size_t limit) {
  if (!knownAndVisible(content, scope.workspaceId)) return std::nullopt;
  const std::string key = listingKey(scope);
  auto cached = content.fileListings.find(key);
  // A miss computes the matches once; they stay until something empties fileListings.
  if (cached == content.fileListings.end()) {
    cached = content.fileListings.emplace(key, matchFiles(content, scope)).first;
  }
  const FileMatches& matches = cached->second;

  FilePage out;
  out.total = matches.size();
  // Pages past the end are empty. Divisions, not products, so no page or limit can overflow.
  const std::size_t pageCount = matches.size() / limit + (matches.size() % limit != 0 ? 1 : 0);
  // Pages count from 1, and page 0 wraps page - 1 to the largest size_t, giving an empty page.
  // limit must be at least 1. With 450 matches and limit 200, pageCount is 3 and page 3 covers
  // indexes 400 to 449.
  if (page - 1 < pageCount) {
    const std::size_t begin = (page - 1) * limit;
    const std::size_t end = begin + std::min(limit, matches.size() - begin);
    out.files.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) out.files.push_back(*matches[i]);
  }
  return out;
}

}  // namespace orvane::testing::listing
