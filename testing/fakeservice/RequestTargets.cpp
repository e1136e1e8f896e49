/*
 * Resolves the parent, file and folder that a write names inside one quivel's content. An unknown
 * entity and a hidden one both give the same 404, so the two cannot be told apart. The name and
 * size checks give 400.
 */
#include "testing/fakeservice/RequestTargets.h"

#include "testing/fakeservice/ServiceResponse.h"
#include "testing/fakeservice/Visibility.h"

namespace orvane::testing::targets {

Place requireParent(const QuivelContent& content, const std::optional<std::string>& workspaceId,
                    const std::optional<std::string>& folderId) {
  // Fails when both are given and when neither is; for example, sending workspaceId and folderId
  // together gives 400.
  if (workspaceId.has_value() == folderId.has_value()) {
    throw RouteError(400, "Name the parent by exactly one of workspaceId and folderId");
  }
  if (folderId) {
    // A folder parent also fixes the workspace, which is taken from the folder itself.
    const FolderDTO& folder = requireFolder(content, *folderId);
    return Place{folder.workspaceId, folder.id};
  }
  if (!content.workspaces.contains(*workspaceId) ||
      visibility::isHidden(content, EntityKind::workspace, *workspaceId)) {
    throw RouteError(404, "Workspace not found");
  }
  return Place{*workspaceId, std::nullopt};
}

const FileDTO& requireFile(const QuivelContent& content, const std::string& id) {
  auto it = content.files.find(id);
  if (it == content.files.end() || visibility::isHidden(content, EntityKind::file, id)) {
    throw RouteError(404, "File not found");
  }
  return it->second;
}

const FolderDTO& requireFolder(const QuivelContent& content, const std::string& id) {
  auto it = content.folders.find(id);
  if (it == content.folders.end() || visibility::isHidden(content, EntityKind::folder, id)) {
    throw RouteError(404, "Folder not found");
  }
  return it->second;
}

const std::string& requireName(const std::string& name) {
  if (name.empty()) throw RouteError(400, "The name must not be empty");
  return name;
}

std::uint64_t requireSize(std::int64_t size) {
  if (size < 0) throw RouteError(400, "The size must not be negative");
  // Only reached for a size of 0 or more, so the cast keeps its value.
  return static_cast<std::uint64_t>(size);
}

}  // namespace orvane::testing::targets
