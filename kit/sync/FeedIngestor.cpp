/*
 * Applies a page of feed events inside one database batch and sorts each event by its kind.
 * Deletions tombstone the id and remove the item or the workspace subtree. File, folder and
 * workspace events are dropped when tombstoned or stale, parked when their parent is absent, and
 * otherwise upserted. Each item that is written, or already present, replays the events parked
 * under it, descendants included.
 */
#include "kit/sync/FeedIngestor.h"

#include "kit/sync/SyncItemMapper.h"
#include "platform/json/JSON.h"
#include "platform/text/UnicodeText.h"

namespace orvane {
namespace {

// Once SQLite has rolled the page's transaction back, no later step may run.
void rethrowIfBatchLost() {
  // Rethrows the exception in flight only to inspect it: a lost transaction propagates and any
  // other error is swallowed, so the caller counts it and goes on. It may only be called from
  // inside a catch block.
  try {
    throw;
  } catch (const sqlite::SQLiteError& e) {
    if (e.kind == sqlite::SQLiteError::Kind::transactionLost) throw;
  } catch (...) {
  }
}

void noteMove(const std::optional<SyncItem>& stored, const std::string& newParent, IngestSummary& summary) {
  // Only a stored item with a known, different parent counts as moved; the old parent is recorded
  // here, and the caller records the new one.
  if (stored && stored->parentId && *stored->parentId != newParent) summary.changedParentIds.insert(*stored->parentId);
}

}  // namespace

FeedIngestor::FeedIngestor(const SyncDatabase& database, std::string domain)
    : database_(database), domain_(std::move(domain)) {}

IngestSummary FeedIngestor::apply(const std::vector<SyncFeedEventDTO>& events) const {
  IngestSummary summary;
  // An empty page opens no batch, so failedCount stays 0 and the client stores the next cursor.
  if (events.empty()) return summary;
  try {
    // The page's steps share one commit; each step stays all or nothing on its own.
    database_.batch([&] {
      for (const auto& event : events) {
        try {
          applyEvent(event, summary);
        } catch (...) {
          rethrowIfBatchLost();
          ++summary.failedCount;
        }
      }
      if (summary.appliedCount > 0) {
        try {
          database_.bumpContentGeneration(domain_);
        } catch (...) {
          rethrowIfBatchLost();
          // The next page that applies something bumps it again.
        }
      }
    });
  } catch (...) {
    // The page's transaction was rolled back, so none of it was kept: every event counts as
    // failed, and the page is fetched again.
    summary = IngestSummary{};
    // Example: a page of 12 events whose batch is lost reports only failedCount 12, so no cursor
    // is stored for it.
    summary.failedCount = static_cast<std::int64_t>(events.size());
  }
  return summary;
}

void FeedIngestor::applyEvent(const SyncFeedEventDTO& event, IngestSummary& summary) const {
  if (auto written = applyOne(event, summary)) replayParked(*written, summary);
}

std::optional<std::string> FeedIngestor::applyOne(const SyncFeedEventDTO& event, IngestSummary& summary) const {
  if (event.event == "deleted") {
    applyDelete(event, summary);
    return std::nullopt;
  }
  // Deletes are handled first, so a delete still runs for an id that is already tombstoned, while
  // any other event for such an id is dropped.
  if (database_.isTombstoned(domain_, event.entityId)) {
    ++summary.droppedCount;
    return std::nullopt;
  }
  if (event.entity == "file") {
    if (auto file = event.asFile()) return applyFile(event, *file, summary);
  } else if (event.entity == "folder") {
    if (auto folder = event.asFolder()) return applyFolder(event, *folder, summary);
  } else if (event.entity == "workspace") {
    if (auto workspace = event.asWorkspace()) return applyWorkspace(*workspace, summary);
  }
  ++summary.droppedCount;
  return std::nullopt;
}

void FeedIngestor::applyDelete(const SyncFeedEventDTO& event, IngestSummary& summary) const {
  std::optional<std::string> parent;
  if (event.entity == "workspace") {
    // A workspace sits under the root, so its deletion changes ROOT; other entities take their
    // stored parent, and an id the mirror never held changes no parent.
    parent = std::string(rootContainerId);
  } else if (auto stored = database_.item(event.entityId)) {
    parent = stored->parentId;
  }
  // The tombstone is written before the rows go, so a late create or update for this id is dropped
  // by applyOne.
  database_.rememberTombstone(domain_, event.entityId);
  if (event.entity == "workspace") {
    database_.deleteSubtree(event.entityId);
  } else {
    database_.deleteItems({event.entityId});
  }
  if (parent) summary.changedParentIds.insert(*parent);
}

// An item missing from the mirror is never stale, and an equal time counts as stale, so an event
// delivered again is dropped.
bool FeedIngestor::isStale(const std::optional<SyncItem>& stored, const std::string& incomingUpdatedAt) const {
  // Service times are compared as text, by code points, without parsing.
  return stored && !text::less(stored->remoteUpdatedAt, incomingUpdatedAt);
}

bool FeedIngestor::parkIfOrphan(const SyncFeedEventDTO& event, const std::string& parent,
                                const std::string& entityId, IngestSummary& summary) const {
  if (database_.containsItem(parent)) return false;
  // The whole event is kept as JSON under its missing parent, for replayParked to apply once that
  // parent is written.
  database_.park(json::encodeBytes(event), parent, entityId, domain_);
  ++summary.parkedCount;
  return true;
}

std::optional<std::string> FeedIngestor::applyFile(const SyncFeedEventDTO& event, const FileDTO& file,
                                                   IngestSummary& summary) const {
  const std::string parent = file.folderId ? *file.folderId : file.workspaceId;
  const std::optional<SyncItem> stored = database_.item(file.id);
  if (isStale(stored, file.updatedAt ? *file.updatedAt : file.createdAt)) {
    ++summary.droppedCount;
    // The row is in the mirror, so what still waits for it follows, as after the first delivery.
    return file.id;
  }
  if (parkIfOrphan(event, parent, file.id, summary)) return std::nullopt;
  database_.upsert(SyncItemMapper::item(file, domain_));
  ++summary.appliedCount;
  summary.appliedEntityIds.push_back(file.id);
  summary.changedParentIds.insert(parent);
  // Uses the row as it was before the upsert, since that row holds the conflict id.
  settleConflict(file, stored);
  noteMove(stored, parent, summary);
  return file.id;
}

std::optional<std::string> FeedIngestor::applyFolder(const SyncFeedEventDTO& event, const FolderDTO& folder,
                                                     IngestSummary& summary) const {
  const std::string parent = folder.parentId ? *folder.parentId : folder.workspaceId;
  const std::optional<SyncItem> stored = database_.item(folder.id);
  if (isStale(stored, folder.updatedAt)) {
    ++summary.droppedCount;
    return folder.id;
  }
  if (parkIfOrphan(event, parent, folder.id, summary)) return std::nullopt;
  database_.upsert(SyncItemMapper::item(folder, domain_));
  ++summary.appliedCount;
  summary.appliedEntityIds.push_back(folder.id);
  summary.changedParentIds.insert(parent);
  noteMove(stored, parent, summary);
  return folder.id;
}

std::optional<std::string> FeedIngestor::applyWorkspace(const WorkspaceDTO& workspace, IngestSummary& summary) const {
  if (isStale(database_.item(workspace.id), workspace.updatedAt)) {
    ++summary.droppedCount;
    return workspace.id;
  }
  database_.upsert(SyncItemMapper::item(workspace, domain_));
  ++summary.appliedCount;
  summary.appliedEntityIds.push_back(workspace.id);
  summary.changedParentIds.insert(std::string(rootContainerId));
  return workspace.id;
}

void FeedIngestor::replayParked(const std::string& parentId, IngestSummary& summary) const {
  // Depth first without recursion, so a long chain of parked descendants cannot exhaust the stack.
  struct Level {
    std::vector<ParkedEventRow> rows;
    std::size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back({database_.takeParkedRows(parentId, domain_)});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.rows.size()) {
      stack.pop_back();
      continue;
    }
    const std::size_t index = level.next++;
    std::optional<SyncFeedEventDTO> event;
    try {
      event = json::decodeBytes<SyncFeedEventDTO>(level.rows[index].eventJson);
    } catch (const json::DecodingError&) {
      ++summary.droppedCount;
      continue;
    }
    try {
      // A replayed event that writes its item pushes a level holding that item's parked rows, so
      // descendants replay before the next sibling.
      if (auto written = applyOne(*event, summary)) stack.push_back({database_.takeParkedRows(*written, domain_)});
    } catch (...) {
      rethrowIfBatchLost();
      // Park again, as they were, every event taken out and not replayed, the failed one included,
      // so that nothing is lost; the page is fetched again and the replay runs once more.
      --level.next;
      std::vector<ParkedEventRow> pending;
      for (const Level& l : stack) pending.insert(pending.end(), l.rows.begin() + static_cast<std::ptrdiff_t>(l.next), l.rows.end());
      try {
        database_.restoreParked(pending);
      } catch (...) {
        rethrowIfBatchLost();
      }
      throw;
    }
  }
}

void FeedIngestor::settleConflict(const FileDTO& file, const std::optional<SyncItem>& stored) const {
  // Only a stored item carrying a conflict id can settle one, and only when the incoming file
  // names an active version.
  if (!stored || !stored->conflictId) return;
  const std::optional<ConflictRecord> conflict = database_.unresolvedConflict(file.id);
  if (!conflict || !file.activeVersionId) return;
  const std::string& active = *file.activeVersionId;
  const bool settled = conflict->detail == ConflictRecord::settledDetail;
  // The active version decides: the remote version marks the conflict settled unless it already
  // is; the local version resolves it only if it was settled before; any other version resolves
  // it.
  if (conflict->remoteVersionId && active == *conflict->remoteVersionId) {
    if (!settled) database_.markConflictSettled(conflict->id);
  } else if (conflict->localVersionId && active == *conflict->localVersionId) {
    if (settled) database_.resolveConflict(file.id);
  } else {
    database_.resolveConflict(file.id);
  }
}

}  // namespace orvane
