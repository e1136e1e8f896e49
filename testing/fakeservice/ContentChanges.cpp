/*
 * Applies each content change to one quivel: it locates the records, checks the change, takes one
 * instant from the model clock, updates the records and their workspace indexes, then publishes
 * feed events. Additions build records through records::new*, insert them with content::insert*
 * and publish "created". Renames, moves, trash and restore stamp updatedAt and publish "updated".
 * Broken rules throw FakeServiceError invalidChange and unknown ids come from content::locate as
 * unknownRecord. Access changes touch only the revoked set and the cached file listings.
 */
#include "testing/fakeservice/ContentChanges.h"

#include <vector>

#include "testing/fakeservice/ContentRecords.h"
#include "testing/fakeservice/FeedPublishing.h"
#include "testing/fakeservice/FakeServiceError.h"
#include "testing/fakeservice/VersionChanges.h"
#include "testing/fakeservice/Visibility.h"

namespace orvane::testing::changes {
namespace {

using publishing::entityName;
using publishing::publish;

// Every rule a change breaks ends here as invalidChange, with the detail as its message.
[[noreturn]] void refuse(const std::string& detail) {
  throw FakeServiceError(FakeServiceError::Kind::invalidChange, detail);
}

// at() expects the record to exist, which each caller has already established through
// content::locate.
void stamp(QuivelContent& content, EntityKind kind, const std::string& id, const std::string& now) {
  switch (kind) {
    case EntityKind::workspace: content.workspaces.at(id).updatedAt = now; break;
    case EntityKind::folder: content.folders.at(id).updatedAt = now; break;
    case EntityKind::file: content.files.at(id).updatedAt = now; break;
  }
}

// Returns a reference into the record itself, so trash and restore set or clear the mark in place;
// a workspace has no such field and is refused.
std::optional<std::string>& trashedAtOf(const content::Location& at, const std::string& id) {
  if (at.kind == EntityKind::folder) return at.content->folders.at(id).trashedAt;
  if (at.kind == EntityKind::file) return at.content->files.at(id).trashedAt;
  refuse("a workspace cannot go to the trash");
}

struct Parent {
  std::string workspaceId;
  std::optional<std::string> folderId;
};

// A workspace id gives that workspace with no parent folder; a folder id gives the folder's own
// workspace with the folder as parent. An unknown id throws from locate, and a parent in another
// quivel or a file as parent is refused.
Parent parentFor(ContentState& state, const content::Location& moved, const std::string& parentId) {
  const auto parent = content::locate(state, parentId);
  if (parent.content != moved.content) refuse("'" + parentId + "' is in another quivel");
  if (parent.kind == EntityKind::workspace) return Parent{parentId, std::nullopt};
  if (parent.kind == EntityKind::folder) return Parent{parent.content->folders.at(parentId).workspaceId, parentId};
  refuse("a file cannot hold anything");
}

void moveFile(ContentState& state, QuivelContent& content, FileDTO& file, const Parent& to, const std::string& now) {
  // The index move runs only when the workspace changes and before workspaceId is overwritten, as
  // the caller sets the record's fields afterwards; within one workspace only the parent fields
  // change.
  if (file.workspaceId != to.workspaceId) content::moveFileToWorkspace(content, file, to.workspaceId);
  file.workspaceId = to.workspaceId;
  file.folderId = to.folderId;
  file.updatedAt = now;
  publish(state, content, EntityKind::file, file.id, "updated", now);
}

void moveFolder(ContentState& state, QuivelContent& content, FolderDTO& folder, const Parent& to,
                const std::string& now) {
  // The subtree holds the folder itself, so the next check refuses a move onto itself as well as
  // into any folder below it.
  const auto subtree = content::folderSubtree(content, folder);
  if (to.folderId && subtree.contains(*to.folderId)) refuse("a folder cannot move into itself");
  const std::string fromWorkspace = folder.workspaceId;
  folder.parentId = to.folderId;
  folder.updatedAt = now;
  // Within one workspace only parentId changes, so one event suffices: the records below keep
  // their workspace_id.
  if (fromWorkspace == to.workspaceId) {
    publish(state, content, EntityKind::folder, folder.id, "updated", now);
    return;
  }

  // Snapshots first: moving records changes the index vectors being read.
  std::vector<FolderDTO*> folders;
  // Pointers into content.folders and content.files stay valid while the indexes change, because
  // map elements never move.
  for (const auto& id : subtree) folders.push_back(&content.folders.at(id));
  std::vector<FileDTO*> files;
  // Files are found through the old workspace's index, as a file lies in its folder's workspace;
  // files directly in the workspace, outside the subtree, stay where they are.
  for (const FileDTO* file : content.filesByWorkspace[fromWorkspace]) {
    if (file->folderId && subtree.contains(*file->folderId)) files.push_back(&content.files.at(file->id));
  }
  // The moved folder is part of the subtree, so this loop also moves it and sets its workspaceId.
  for (FolderDTO* moved : folders) {
    content::moveFolderToWorkspace(content, *moved, to.workspaceId);
    moved->workspaceId = to.workspaceId;
    moved->updatedAt = now;
  }
  for (FileDTO* moved : files) {
    content::moveFileToWorkspace(content, *moved, to.workspaceId);
    moved->workspaceId = to.workspaceId;
    moved->updatedAt = now;
  }
  // Events go out for the moved folder first, then the other folders of the subtree, then its
  // files: folder A holding folder B with file f gives events for A, B and f, in that order.
  publish(state, content, EntityKind::folder, folder.id, "updated", now);
  for (FolderDTO* moved : folders) {
    if (moved != &folder) publish(state, content, EntityKind::folder, moved->id, "updated", now);
  }
  for (FileDTO* moved : files) publish(state, content, EntityKind::file, moved->id, "updated", now);
}

// kindOf yields nothing for an unknown id, which equals neither kind, so an unknown id and a file
// id both throw unknownRecord.
void requireContainer(QuivelContent& content, const std::string& containerId) {
  const auto kind = content::kindOf(content, containerId);
  if (kind == EntityKind::workspace || kind == EntityKind::folder) return;
  throw FakeServiceError(FakeServiceError::Kind::unknownRecord,
                         "no workspace or folder with id '" + containerId + "' in this quivel");
}

}  // namespace

void addWorkspace(ServiceState& state, const std::string& quivelId, std::string id, std::string name) {
  ContentState& model = state.content;
  QuivelContent& content = content::requireQuivel(model, quivelId);
  // One tick serves createdAt, updatedAt and the event; the id is copied because the original is
  // moved into the record.
  const std::string now = model.clock.tick();
  const std::string workspaceId = id;
  content::insertWorkspace(model, records::newWorkspace(content, quivelId, std::move(id), std::move(name), now));
  publish(model, content, EntityKind::workspace, workspaceId, "created", now);
}

void addFolder(ServiceState& state, const std::string& quivelId, const std::string& workspaceId,
               std::optional<std::string> parentFolderId, std::string id, std::string name) {
  ContentState& model = state.content;
  QuivelContent& content = content::requireQuivel(model, quivelId);
  const std::string now = model.clock.tick();
  const std::string folderId = id;
  content::insertFolder(model, records::newFolder(content, quivelId, workspaceId, std::move(parentFolderId),
                                                  std::move(id), std::move(name), now));
  publish(model, content, EntityKind::folder, folderId, "created", now);
}

void addFile(ServiceState& state, const std::string& quivelId, const std::string& workspaceId,
             std::optional<std::string> folderId, std::string id, std::string name, FileOptions options) {
  ContentState& model = state.content;
  QuivelContent& content = content::requireQuivel(model, quivelId);
  const std::string now = model.clock.tick();
  const std::string fileId = id;
  content::insertFile(model, records::newFile(content, quivelId, workspaceId, std::move(folderId), std::move(id),
                                              std::move(name), std::move(options), now));
  const FileDTO& file = content.files.at(fileId);
  // A file created with an active version gets that version listed, so its version list holds the
  // version activeVersionId names.
  if (file.activeVersionId) versions::listFromFile(content, file, *file.activeVersionId, now);
  publish(model, content, EntityKind::file, fileId, "created", now);
}

// Works on a workspace, folder or file; the name is set before the stamp and the event.
void rename(ServiceState& state, const std::string& id, std::string newName) {
  const auto at = content::locate(state.content, id);
  QuivelContent& content = *at.content;
  switch (at.kind) {
    case EntityKind::workspace: content.workspaces.at(id).name = std::move(newName); break;
    case EntityKind::folder: content.folders.at(id).name = std::move(newName); break;
    case EntityKind::file: content.files.at(id).name = std::move(newName); break;
  }
  const std::string now = state.content.clock.tick();
  stamp(content, at.kind, id, now);
  publish(state.content, content, at.kind, id, "updated", now);
}

void move(ServiceState& state, const std::string& id, const std::string& newParentId) {
  const auto at = content::locate(state.content, id);
  // Workspaces are refused before the parent is resolved, and the clock ticks only after parentFor
  // accepts the destination.
  if (at.kind == EntityKind::workspace) refuse("a workspace cannot move");
  const Parent to = parentFor(state.content, at, newParentId);
  const std::string now = state.content.clock.tick();
  if (at.kind == EntityKind::file) {
    moveFile(state.content, *at.content, at.content->files.at(id), to, now);
  } else {
    moveFolder(state.content, *at.content, at.content->folders.at(id), to, now);
  }
}

void trash(ServiceState& state, const std::string& id) {
  const auto at = content::locate(state.content, id);
  auto& trashedAt = trashedAtOf(at, id);
  // Trashing twice is refused here; the write route skips already trashed items before calling.
  if (trashedAt) refuse("'" + id + "' is in the trash already");
  const std::string now = state.content.clock.tick();
  trashedAt = now;
  stamp(*at.content, at.kind, id, now);
  publish(state.content, *at.content, at.kind, id, "updated", now);
}

void restore(ServiceState& state, const std::string& id) {
  const auto at = content::locate(state.content, id);
  auto& trashedAt = trashedAtOf(at, id);
  // Restoring an item that is not trashed is refused, as trash refuses the reverse.
  if (!trashedAt) refuse("'" + id + "' is not in the trash");
  const std::string now = state.content.clock.tick();
  trashedAt.reset();
  stamp(*at.content, at.kind, id, now);
  publish(state.content, *at.content, at.kind, id, "updated", now);
}

void remove(ServiceState& state, const std::string& id) {
  const auto at = content::locate(state.content, id);
  QuivelContent& content = *at.content;
  // Read before erasing, since eraseTree removes the records this depends on.
  const bool hidden = visibility::isHidden(content, at.kind, id);
  const std::string entityId = id;  // id may name the record about to go
  content::eraseTree(content, at.kind, entityId);
  // Cached listings hold pointers to file records, erased ones among them, so they are dropped
  // before any listing reads them.
  content.fileListings.clear();
  const std::string now = state.content.clock.tick();
  // The clock still ticks for a hidden record, but its removal leaves no event.
  if (hidden) return;
  // The event takes the next event number: with eventCount 7 it becomes 8 and the id "evt-8".
  content.feed.append(FeedEvent{"evt-" + std::to_string(++state.content.eventCount), entityName(at.kind), entityId,
                                "deleted", std::nullopt, now});
}

void setActiveVersion(ServiceState& state, const std::string& fileId, std::string versionId) {
  const auto at = content::locate(state.content, fileId);
  const FileDTO& file = content::requireFile(*at.content, fileId);
  // Must be read before listFromFile, which lists the version when the file lacks it.
  const bool listed = versions::find(*at.content, fileId, versionId) != nullptr;
  // A newly listed version is dated at the file's last update, or at its creation when it has
  // none.
  versions::listFromFile(*at.content, file, versionId, file.updatedAt.value_or(file.createdAt));
  // Another device's save that the test gave bytes for is as large as they are, as the service's
  // record of any upload is.
  const auto given = state.downloads.content.find({fileId, versionId});
  // Only a version this call listed, with bytes given for it in the downloads, takes their count
  // as its size: 5000 given bytes give size 5000.
  if (!listed && given != state.downloads.content.end() && given->second.bytes) {
    for (FileVersion& version : at.content->versionsByFile[fileId]) {
      if (version.id == versionId) version.size = static_cast<std::int64_t>(given->second.bytes->size());
    }
  }
  // Runs last, once the version is in the list with its final size.
  activateVersion(state, fileId, versionId);
}

void revokeAccess(ServiceState& state, const std::string& quivelId, const std::string& containerId) {
  QuivelContent& content = content::requireQuivel(state.content, quivelId);
  requireContainer(content, containerId);
  // A repeated revoke changes nothing; no event goes out, but the cached file listings are dropped
  // because what they show changes.
  content.revoked.insert(containerId);
  content.fileListings.clear();
}

void grantAccess(ServiceState& state, const std::string& quivelId, const std::string& containerId) {
  QuivelContent& content = content::requireQuivel(state.content, quivelId);
  requireContainer(content, containerId);
  // Erasing an id that is not revoked is a no-op; the cached listings are dropped as for a revoke.
  content.revoked.erase(containerId);
  content.fileListings.clear();
}

}  // namespace orvane::testing::changes
