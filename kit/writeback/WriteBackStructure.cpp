// Folders, renames, moves, trash and restore: each change goes to the service first, then the
// item's changed row goes into the mirror at once and the change is noted as this device's.

#include "kit/writeback/WriteBackService.h"

#include <algorithm>
#include <set>

#include "kit/sync/FinderNaming.h"
#include "kit/sync/SyncItemMapper.h"
#include "kit/writeback/LateFolderTwins.h"
#include "kit/writeback/LostFolderCreation.h"
#include "kit/writeback/ParentPlacement.h"
#include "kit/writeback/WriteBackLog.h"

namespace orvane {
namespace {

constexpr const char* kCreateFolder = "create_folder";

bool isWorkspace(const SyncItem& item) { return item.entity == "workspace"; }

void refuseWorkspace(const SyncItem& item) {
  if (isWorkspace(item)) throw WriteBackError(WriteBackError::Kind::unsupported);
}

ContentSelectionRequest contentSelection(const SyncItem& item) {
  ContentSelectionRequest selection;
  if (item.entity == "file") {
    selection.fileIds = std::vector<std::string>{item.id};
  } else {
    selection.folderIds = std::vector<std::string>{item.id};
  }
  return selection;
}

void patchContents(const APIClient& api, const std::string& path, const std::string& quivelId,
                   const ContentSelectionRequest& selection) {
  // The answer carries nothing the mirror needs.
  api.patch<IgnoredPayload>(path, quivelId, {}, selection);
}

// Until the folder id is known, partsJson holds the namesakes the mirror knew before the first
// request (lostFolderCreation).
OpResume folderCreationResume(const std::string& templateId, const std::string& domain,
                              std::optional<std::string> folderId, std::string updatedAt,
                              std::optional<std::string> knownNamesakes = std::nullopt) {
  return OpResume{templateId,   domain,       kCreateFolder,           std::move(folderId),
                  std::nullopt, std::nullopt, std::move(knownNamesakes), std::move(updatedAt)};
}

// The folder's row as the service would describe it, for a folder created by an earlier run whose
// row the mirror has not seen yet.
SyncItem rebuiltFolder(const std::string& folderId, const std::string& name, const SyncItem& parent,
                       const std::string& domain, const std::string& now) {
  SyncItem folder;
  folder.id = folderId;
  folder.domainId = domain;
  folder.parentId = parent.id;
  folder.entity = "folder";
  folder.name = folder.finderName = name;
  folder.remoteUpdatedAt = folder.createdAt = now;
  return folder;
}

std::optional<SyncItem> resumedFolder(const SyncDatabase& db, const std::string& templateId,
                                      const std::string& name, const SyncItem& parent, const std::string& domain) {
  const std::optional<OpResume> kept = db.opResume(templateId);
  if (!kept || !kept->backendId) return std::nullopt;
  const std::string& folderId = *kept->backendId;
  if (auto stored = db.item(folderId)) return stored;
  // Deleted on the service since: creating it again would bring back what someone removed.
  if (db.isTombstoned(domain, folderId)) throw WriteBackError(WriteBackError::Kind::itemNotFound);
  SyncItem folder = rebuiltFolder(folderId, name, parent, domain, db.now());
  db.upsert({folder});
  return folder;
}

void stampFolderCreation(const SyncDatabase& db, const std::string& folderId, const std::string& templateId,
                         const std::string& domain) {
  OpResume row = db.opResume(templateId).value_or(folderCreationResume(templateId, domain, std::nullopt, ""));
  row.backendId = folderId;
  row.partsJson.reset();
  row.updatedAt = db.now();
  db.recordOpResume(row);
}

// The folder may be the user's next one where a folder with a twin watch stood: a slip here
// leaves the watch as it was, and the change stands.
void takeOverTwinWatch(const SyncDatabase& db, const SyncItem& folder, const std::string& creation = {}) {
  try {
    lateFolderTwins::takeOver(db, folder, creation);
  } catch (const std::exception& e) {
    writeBackLog().error("orvane writeback: twin watch not taken over by folder " + folder.id + ": " + e.what());
  }
}

// The folder another attempt of the creation ended with, when it is not made: the row names it,
// or, once that attempt was done and its row cleared, it is the one folder of the name the mirror
// holds there that no one had before the first attempt.
std::optional<SyncItem> settledElsewhere(const SyncDatabase& db, const std::string& templateId, const FolderDTO& made,
                                         const std::string& name, const SyncItem& parent, const std::string& domain,
                                         const std::optional<std::string>& namesakes) {
  if (const std::optional<OpResume> now = db.opResume(templateId)) {
    if (!now->backendId || *now->backendId == made.id) return std::nullopt;
    if (auto stored = db.item(*now->backendId); stored && stored->domainId == domain) return stored;
    return std::nullopt;
  }
  const std::set<std::string> known = lostFolderCreation::decodedNamesakes(namesakes);
  std::optional<SyncItem> settled;
  for (SyncItem& row : db.children(parent.id, domain)) {
    if (row.entity != "folder" || row.trashedAt || row.name != name || row.id == made.id || known.contains(row.id)) {
      continue;
    }
    if (settled) return std::nullopt;  // more than one: none can be told for the creation's
    settled = std::move(row);
  }
  return settled;
}

// The twin goes into the mirror beside the settled folder, which keeps the creation and gets the
// watch, so a listing gives the twin the number and puts it in the trash.
void lateTwinMade(const SyncDatabase& db, const std::string& templateId, const FolderDTO& made,
                  const SyncItem& settled, const std::string& name, const std::optional<std::string>& namesakes) {
  try {
    // A watch the creation has already (maybe taken over since) stays as it is.
    const auto watches = db.folderTwinWatches(settled.domainId);
    const bool watched =
        std::any_of(watches.begin(), watches.end(), [&](const auto& w) { return w.templateId == templateId; });
    if (!watched) {
      if (auto watch = lateFolderTwins::watch(templateId, settled, name, namesakes)) db.recordFolderTwinWatch(*watch);
    }
    db.upsert({SyncItemMapper::item(made, settled.domainId)});
  } catch (const std::exception& e) {
    writeBackLog().error("orvane writeback: late twin " + made.id + " of folder " + settled.id + " not noted: " +
                         e.what());
  }
}

}  // namespace

SyncItem WriteBackService::createFolder(const std::string& templateId, const std::string& name,
                                        const SyncItem& parent, const std::string& domain) const {
  const SyncDatabase& db = database();
  if (auto resumed = resumedFolder(db, templateId, name, parent, domain)) return *resumed;

  const std::optional<OpResume> kept = db.opResume(templateId);
  std::optional<FolderDTO> made;
  if (kept) {
    // An earlier attempt went without an answer: the folder it made, if it made one, is taken.
    made = lostFolderCreation::madeOnService(apiClient(), db, name, parent, domain, kept->partsJson);
  }
  // The namesakes known before the first request.
  std::optional<std::string> namesakes;
  if (!made) {
    // Written before the request, so a run that never hears back is known to have started.
    namesakes = kept ? kept->partsJson : lostFolderCreation::knownNamesakes(db, name, parent, domain);
    db.recordOpResume(folderCreationResume(templateId, domain, std::nullopt, db.now(), namesakes));
    CreateFolderRequest request{name};
    placeUnder(request, parent);
    auto answer = apiClient().post<FolderDTO>("folders", domain, {}, request);
    if (!answer.data) throw WriteBackError(WriteBackError::Kind::itemNotFound);
    made = std::move(*answer.data);
    // A late answer: another attempt of this creation (a stopped host's, held by the service)
    // was answered first and a host may already use its folder. This one made the twin.
    if (auto settled = settledElsewhere(db, templateId, *made, name, parent, domain, namesakes)) {
      lateTwinMade(db, templateId, *made, *settled, name, namesakes);
      return *settled;
    }
  }
  const SyncItem folder = SyncItemMapper::item(*made, domain);

  // The folder exists on the service now: a failure here must not turn the creation into an error.
  try {
    // An earlier attempt may still be carried out and make a twin beside this folder.
    if (kept) {
      if (auto watch = lateFolderTwins::watch(templateId, folder, name, kept->partsJson)) {
        db.recordFolderTwinWatch(*watch);
      }
    }
    stampFolderCreation(db, folder.id, templateId, domain);
    db.upsert({folder});
    takeOverTwinWatch(db, folder, templateId);
  } catch (const std::exception& e) {
    writeBackLog().error("orvane writeback: post-create bookkeeping failed for folder " + folder.id + " (template " +
                         templateId + "): " + e.what());
  }
  noteLocalWriteBack(folder.id, domain);
  return folder;
}

bool WriteBackService::trashLateTwin(const SyncItem& seen) const {
  // As the mirror has it now: renamed, moved or trashed since it was seen, it is no twin to take.
  const std::optional<SyncItem> twin = database().item(seen.id);
  if (!twin || twin->trashedAt || twin->name != seen.name || twin->parentId != seen.parentId) return false;
  if (!lateFolderTwins::emptyOnService(apiClient(), database(), *twin)) return false;
  trash(*twin);
  return true;
}

SyncItem WriteBackService::rename(const SyncItem& item, const std::string& typedName) const {
  const std::string name = FinderNaming::remoteName(typedName, item.fileType, item.extension);
  if (name.empty()) throw WriteBackError(WriteBackError::Kind::invalidName);
  refuseWorkspace(item);

  if (item.entity == "file") {
    apiClient().patch<IgnoredPayload>("files", item.domainId, {}, RenameFilesRequest{{item.id}, name});
  } else {
    apiClient().patch<IgnoredPayload>("folders", item.domainId, {}, RenameFoldersRequest{{item.id}, name});
  }

  SyncItem renamed = item;
  renamed.name = name;
  renamed.finderName = typedName;
  database().upsert({renamed});
  takeOverTwinWatch(database(), renamed);
  noteLocalWriteBack(renamed.id, renamed.domainId);
  return renamed;
}

SyncItem WriteBackService::move(const SyncItem& item, const SyncItem& toParent) const {
  refuseWorkspace(item);
  ContentSelectionRequest selection = contentSelection(item);
  placeUnder(selection, toParent);
  patchContents(apiClient(), "contents/move", item.domainId, selection);

  SyncItem moved = item;
  moved.parentId = toParent.id;
  database().upsert({moved});
  takeOverTwinWatch(database(), moved);
  noteLocalWriteBack(moved.id, moved.domainId);
  return moved;
}

SyncItem WriteBackService::trash(const SyncItem& item) const {
  refuseWorkspace(item);
  patchContents(apiClient(), "contents/trash", item.domainId, contentSelection(item));

  SyncItem trashed = item;
  trashed.trashedAt = database().now();
  database().upsert({trashed});
  noteLocalWriteBack(trashed.id, trashed.domainId);
  return trashed;
}

SyncItem WriteBackService::restore(const SyncItem& item) const {
  refuseWorkspace(item);
  patchContents(apiClient(), "contents/restore", item.domainId, contentSelection(item));

  SyncItem restored = item;
  restored.trashedAt.reset();
  database().upsert({restored});
  noteLocalWriteBack(restored.id, restored.domainId);
  return restored;
}

void WriteBackService::purgeLocally(const SyncItem& item) const { database().markLocallyPurged(item.id); }

}  // namespace orvane
