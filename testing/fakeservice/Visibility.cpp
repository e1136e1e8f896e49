/*
 * Decides what revoked access hides by walking from a record up through its parent folders to the
 * workspace; the record is hidden as soon as any id on the way is revoked. An empty revoked set
 * answers at once.
 */
#include "testing/fakeservice/Visibility.h"

namespace orvane::testing::visibility {
namespace {

bool folderChainRevoked(const QuivelContent& content, const FolderDTO& folder) {
  // The loop ends only at a revoked folder or a root folder. Each parent id must be in folders,
  // since at() throws otherwise.
  for (const FolderDTO* at = &folder;; at = &content.folders.at(*at->parentId)) {
    if (content.revoked.contains(at->id)) return true;
    if (!at->parentId) return content.revoked.contains(at->workspaceId);
  }
}

}  // namespace

bool isHidden(const QuivelContent& content, EntityKind kind, const std::string& id) {
  if (content.revoked.empty()) return false;
  switch (kind) {
    case EntityKind::workspace:
      return content.revoked.contains(id);
    case EntityKind::folder:
      return folderChainRevoked(content, content.folders.at(id));
    case EntityKind::file: {
      const FileDTO& file = content.files.at(id);
      if (!file.folderId) return content.revoked.contains(file.workspaceId);
      return folderChainRevoked(content, content.folders.at(*file.folderId));
    }
  }
  // Reached only for a kind outside the three cases above.
  return false;
}

std::unordered_set<std::string> hiddenFolders(const QuivelContent& content, const std::string& workspaceId) {
  std::unordered_set<std::string> hidden;
  if (content.revoked.empty()) return hidden;
  auto folders = content.foldersByWorkspace.find(workspaceId);
  if (folders == content.foldersByWorkspace.end()) return hidden;
  for (const FolderDTO* folder : folders->second) {
    if (folderChainRevoked(content, *folder)) hidden.insert(folder->id);
  }
  return hidden;
}

}  // namespace orvane::testing::visibility
