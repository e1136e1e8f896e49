/*
 * Keeps each quivel's workspaces, folders and files in maps by id, plus ContentState.quivelOfId,
 * which maps every id to its quivel so that ids are unique across quivels. Each quivel also has
 * pointer indexes into those maps (workspaceOrder, foldersByWorkspace, filesByWorkspace), which
 * stay valid because unordered_map elements keep their addresses when others are added or removed.
 * Inserts check the id, the quivel and the place before changing anything, then add the record and
 * its index entry. eraseTree removes index pointers before or together with the records they point
 * to.
 */
#include "testing/fakeservice/Content.h"

#include <algorithm>

#include "testing/fakeservice/FakeServiceError.h"

namespace orvane::testing::content {
namespace {

template <class Record>
Record& requireRecord(std::unordered_map<std::string, Record>& records, const std::string& id, const char* what) {
  auto it = records.find(id);
  if (it == records.end()) {
    throw FakeServiceError(FakeServiceError::Kind::unknownRecord, std::string("no ") + what + " with id '" + id + "'");
  }
  return it->second;
}

template <class Record>
void unindex(std::unordered_map<std::string, std::vector<const Record*>>& index, const std::string& workspaceId,
             const Record* record) {
  auto it = index.find(workspaceId);
  if (it != index.end()) std::erase(it->second, record);
}

void requireUnusedId(const ContentState& state, const std::string& id) {
  // quivelOfId covers every quivel, so an id taken in one quivel cannot be reused in another.
  if (state.quivelOfId.contains(id)) {
    throw FakeServiceError(FakeServiceError::Kind::duplicateRecord, "the id '" + id + "' is taken already");
  }
}

}  // namespace

std::string mintId(ContentState& state, const std::string& prefix) {
  while (true) {
    // The counter is shared by every prefix and skips taken ids: with mintedIds at 4 and "file-5"
    // already taken, prefix "file" yields "file-6".
    std::string id = prefix + "-" + std::to_string(++state.mintedIds);
    if (!state.quivelOfId.contains(id)) return id;
  }
}

QuivelContent& requireQuivel(ContentState& state, const std::string& quivelId) {
  auto it = state.quivels.find(quivelId);
  if (it == state.quivels.end()) {
    throw FakeServiceError(FakeServiceError::Kind::unknownQuivel, "no quivel with id '" + quivelId + "'");
  }
  return it->second;
}

Location locate(ContentState& state, const std::string& id) {
  auto owner = state.quivelOfId.find(id);
  if (owner != state.quivelOfId.end()) {
    QuivelContent& content = requireQuivel(state, owner->second);
    // An id still in quivelOfId whose record is no longer in the quivel falls through to
    // unknownRecord.
    if (auto kind = kindOf(content, id)) return Location{owner->second, &content, *kind};
  }
  throw FakeServiceError(FakeServiceError::Kind::unknownRecord, "no record with id '" + id + "'");
}

std::optional<EntityKind> kindOf(const QuivelContent& content, const std::string& id) {
  if (content.workspaces.contains(id)) return EntityKind::workspace;
  if (content.folders.contains(id)) return EntityKind::folder;
  if (content.files.contains(id)) return EntityKind::file;
  return std::nullopt;
}

WorkspaceDTO& requireWorkspace(QuivelContent& content, const std::string& id) {
  return requireRecord(content.workspaces, id, "workspace");
}

FolderDTO& requireFolder(QuivelContent& content, const std::string& id) {
  return requireRecord(content.folders, id, "folder");
}

FileDTO& requireFile(QuivelContent& content, const std::string& id) {
  return requireRecord(content.files, id, "file");
}

void insertWorkspace(ContentState& state, WorkspaceDTO workspace) {
  requireUnusedId(state, workspace.id);
  QuivelContent& content = requireQuivel(state, workspace.quivelId);
  // quivelOfId changes only after every check has passed, so a failed insert leaves the state as
  // it was.
  state.quivelOfId.emplace(workspace.id, workspace.quivelId);
  std::string id = workspace.id;
  auto it = content.workspaces.emplace(std::move(id), std::move(workspace)).first;
  // The pointer is to the map's own element, which keeps its address, so workspaceOrder lists
  // workspaces in insertion order.
  content.workspaceOrder.push_back(&it->second);
}

// A new record goes into an existing workspace and, when it names one, a folder of that workspace.
void requirePlace(QuivelContent& content, const std::string& workspaceId, const std::optional<std::string>& folderId) {
  requireWorkspace(content, workspaceId);
  // requireFolder throws unknownRecord for a missing folder before the workspace is compared.
  if (folderId && requireFolder(content, *folderId).workspaceId != workspaceId) {
    throw FakeServiceError(FakeServiceError::Kind::invalidChange,
                           "folder '" + *folderId + "' is not in workspace '" + workspaceId + "'");
  }
}

void insertFolder(ContentState& state, FolderDTO folder) {
  requireUnusedId(state, folder.id);
  QuivelContent& content = requireQuivel(state, folder.quivelId);
  requirePlace(content, folder.workspaceId, folder.parentId);
  state.quivelOfId.emplace(folder.id, folder.quivelId);
  std::string id = folder.id;
  auto it = content.folders.emplace(std::move(id), std::move(folder)).first;
  content.foldersByWorkspace[it->second.workspaceId].push_back(&it->second);
}

void insertFile(ContentState& state, FileDTO file) {
  requireUnusedId(state, file.id);
  QuivelContent& content = requireQuivel(state, file.quivelId);
  requirePlace(content, file.workspaceId, file.folderId);
  state.quivelOfId.emplace(file.id, file.quivelId);
  std::string id = file.id;
  auto it = content.files.emplace(std::move(id), std::move(file)).first;
  content.filesByWorkspace[it->second.workspaceId].push_back(&it->second);
}

// Only the index changes; the folder's workspaceId must still name the old workspace when this
// runs, because unindex uses it to find the old list.
void moveFolderToWorkspace(QuivelContent& content, FolderDTO& folder, const std::string& workspaceId) {
  unindex(content.foldersByWorkspace, folder.workspaceId, &folder);
  content.foldersByWorkspace[workspaceId].push_back(&folder);
}

// As with folders, call this before changing file.workspaceId, so the old index entry can be
// found.
void moveFileToWorkspace(QuivelContent& content, FileDTO& file, const std::string& workspaceId) {
  unindex(content.filesByWorkspace, file.workspaceId, &file);
  content.filesByWorkspace[workspaceId].push_back(&file);
}

// Collects the folder and every folder below it. Each folder of the same workspace walks up its
// parent chain. With A containing B and B containing C, C's walk passes B, whose parent is A, so C
// joins A's subtree. folders.at throws if a parent id names no folder, and the walk assumes every
// chain ends at a folder without a parent.
std::set<std::string> folderSubtree(const QuivelContent& content, const FolderDTO& folder) {
  std::set<std::string> subtree{folder.id};
  auto candidates = content.foldersByWorkspace.find(folder.workspaceId);
  if (candidates == content.foldersByWorkspace.end()) return subtree;
  for (const FolderDTO* candidate : candidates->second) {
    // Walk up until the chain reaches the folder or the workspace.
    for (const FolderDTO* at = candidate; at->parentId; at = &content.folders.at(*at->parentId)) {
      if (*at->parentId == folder.id) {
        subtree.insert(candidate->id);
        break;
      }
    }
  }
  return subtree;
}

void eraseTree(QuivelContent& content, EntityKind kind, const std::string& id) {
  if (kind == EntityKind::file) {
    // The id is copied because it may refer to the file's own id, which is destroyed when the
    // record is erased.
    const std::string fileId = id;  // id may be the record's own
    FileDTO& file = requireFile(content, fileId);
    unindex(content.filesByWorkspace, file.workspaceId, &file);
    content.files.erase(fileId);
    content.versionsByFile.erase(fileId);
    return;
  }

  std::string workspaceId;
  std::set<std::string> folderIds;  // the folders that go
  if (kind == EntityKind::folder) {
    const FolderDTO& folder = requireFolder(content, id);
    workspaceId = folder.workspaceId;
    folderIds = folderSubtree(content, folder);
  } else {
    // Looking up the workspace throws unknownRecord for an unknown id before anything is erased.
    workspaceId = requireWorkspace(content, id).id;
    for (const FolderDTO* folder : content.foldersByWorkspace[workspaceId]) folderIds.insert(folder->id);
  }

  const bool wholeWorkspace = kind == EntityKind::workspace;
  std::erase_if(content.filesByWorkspace[workspaceId], [&](const FileDTO* file) {
    // When a folder is erased, only files inside the erased folders go; files directly in the
    // workspace or in other folders stay.
    if (!wholeWorkspace && !(file->folderId && folderIds.contains(*file->folderId))) return false;
    const std::string fileId = file->id;  // the key must outlive the element it names
    content.files.erase(fileId);
    content.versionsByFile.erase(fileId);
    return true;
  });
  // The index pointers are dropped before the folder records are erased, so the index never points
  // at destroyed folders.
  std::erase_if(content.foldersByWorkspace[workspaceId],
                [&](const FolderDTO* folder) { return folderIds.contains(folder->id); });
  for (const auto& folderId : folderIds) {
    content.folders.erase(folderId);
    content.revoked.erase(folderId);
  }

  // Only a whole workspace loses its index lists, its place in workspaceOrder and its record; for
  // a folder these stay.
  if (wholeWorkspace) {
    content.filesByWorkspace.erase(workspaceId);
    content.foldersByWorkspace.erase(workspaceId);
    std::erase_if(content.workspaceOrder, [&](const WorkspaceDTO* w) { return w->id == workspaceId; });
    content.workspaces.erase(workspaceId);
    content.revoked.erase(workspaceId);
  }
}

}  // namespace orvane::testing::content
