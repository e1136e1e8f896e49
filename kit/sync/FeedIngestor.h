#pragma once

// Applies one page of change-feed events of one quivel to the mirror: stale events dropped,
// deletions tombstoned, orphans parked until their parent arrives and then replayed depth first,
// conflicts settled, and the content generation bumped once per page that applied an item.
// Every step is its own transaction; a failing event is counted and the page goes on.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/client/ChangeFeedRecords.h"
#include "kit/sync/IngestSummary.h"
#include "kit/sync/SyncDatabase.h"

namespace orvane {

class FeedIngestor {
 public:
  static constexpr std::string_view rootContainerId = "ROOT";

  FeedIngestor(const SyncDatabase& database, std::string domain);

  // Returns a summary for every input; per-event failures are counted in failedCount.
  IngestSummary apply(const std::vector<SyncFeedEventDTO>& events) const;

 private:
  // Applies the event without replaying its parked children; returns the id whose parked events
  // are to be replayed once the item is in the mirror: written now, or dropped as stale because
  // the mirror already holds it (a page fetched again after a failed replay).
  std::optional<std::string> applyOne(const SyncFeedEventDTO& event, IngestSummary& summary) const;
  void applyEvent(const SyncFeedEventDTO& event, IngestSummary& summary) const;
  void applyDelete(const SyncFeedEventDTO& event, IngestSummary& summary) const;
  std::optional<std::string> applyFile(const SyncFeedEventDTO& event, const FileDTO& file,
                                       IngestSummary& summary) const;
  std::optional<std::string> applyFolder(const SyncFeedEventDTO& event, const FolderDTO& folder,
                                         IngestSummary& summary) const;
  std::optional<std::string> applyWorkspace(const WorkspaceDTO& workspace, IngestSummary& summary) const;
  // True when the mirror already holds the entity at this time or later.
  bool isStale(const std::optional<SyncItem>& stored, const std::string& incomingUpdatedAt) const;
  // Parks the event when its parent is not in the mirror.
  bool parkIfOrphan(const SyncFeedEventDTO& event, const std::string& parent, const std::string& entityId,
                    IngestSummary& summary) const;
  void replayParked(const std::string& parentId, IngestSummary& summary) const;
  void settleConflict(const FileDTO& file, const std::optional<SyncItem>& stored) const;

  const SyncDatabase& database_;
  std::string domain_;
};

}  // namespace orvane
