#pragma once

// The handle on the mirror database "SyncDatabase.sqlite", shared by both programs. One handle
// owns one SQLite connection; its operations run one transaction at a time, synchronously on the
// caller's thread. Each operation is exactly one read or write transaction.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/sync/BookkeepingRows.h"
#include "kit/sync/ConflictRecord.h"
#include "kit/sync/OpResume.h"
#include "kit/sync/SyncItem.h"
#include "kit/sync/Timestamp.h"
#include "platform/sqlite/SQLite.h"

namespace orvane {

class SyncDatabaseError : public std::exception {
 public:
  enum class Kind { persistentWALUnavailable, missingAppGroupContainer, coordinatedOpenFailed };

  static SyncDatabaseError persistentWALUnavailable(std::int64_t code);
  static SyncDatabaseError missingAppGroupContainer() { return SyncDatabaseError(Kind::missingAppGroupContainer); }
  static SyncDatabaseError coordinatedOpenFailed() { return SyncDatabaseError(Kind::coordinatedOpenFailed); }
  const char* what() const noexcept override;

  Kind kind;
  std::int64_t code = 0;  // with persistentWALUnavailable: SQLite's result code

 private:
  explicit SyncDatabaseError(Kind k) : kind(k) {}
};

struct DomainDisplay {
  std::string username;
  std::string name;
  friend bool operator==(const DomainDisplay&, const DomainDisplay&) = default;
};

class SyncDatabase {
 public:
  static constexpr std::string_view fileName = "SyncDatabase.sqlite";

  // The database file in the application-group container (the container directory is made when
  // missing; the file is not touched). Throws missingAppGroupContainer without a home directory.
  static std::filesystem::path appGroupURL();

  // Opens or creates the file and brings its schema up to date, under an inter-process lock so
  // that two programs never migrate at once.
  explicit SyncDatabase(const std::filesystem::path& path, WallClock clock = std::chrono::system_clock::now);
  // A private, empty in-memory database with the full schema.
  static std::unique_ptr<SyncDatabase> inMemory(WallClock clock = std::chrono::system_clock::now);

  // One transaction each; a body must not start another operation on the same handle.
  template <class Body>
  auto read(Body&& body) const {
    return database_->read(std::forward<Body>(body));
  }
  template <class Body>
  auto write(Body&& body) const {
    return database_->write(std::forward<Body>(body));
  }

  // Runs body as one write transaction that the operations it calls on this handle (from this
  // thread) join, each still all or nothing; many small operations then share one commit.
  template <class Body>
  auto batch(Body&& body) const {
    return database_->batch(std::forward<Body>(body));
  }

  // The current time as the kit stamps it.
  std::string now() const { return iso8601(clock_()); }

  // ---- items ----
  // Keeps the local columns: a local purge while the item stays trashed, and the base version,
  // content digest and conflict badge unless the item carries new ones.
  void upsert(const std::vector<SyncItem>& items) const;
  std::optional<SyncItem> item(const std::string& id) const;
  std::vector<SyncItem> children(const std::string& of, const std::string& domain) const;
  std::vector<SyncItem> workspaces(const std::string& domain) const;
  std::vector<SyncItem> allItems(const std::string& domain) const;
  std::vector<std::string> containerItemIds(const std::string& domain) const;
  void deleteItems(const std::vector<std::string>& ids) const;
  void deleteSubtree(const std::string& workspaceId) const;

  // ---- cursor, content generation and sync anchor ----
  void setCursor(const std::string& domain, const std::string& cursor) const;
  std::optional<std::string> cursor(const std::string& domain) const;
  void bumpContentGeneration(const std::string& domain) const;
  // The cursor, "#" and the content generation; absent before the first cursor.
  std::optional<std::string> syncAnchorValue(const std::string& domain) const;

  // ---- tombstones and parked events ----
  void rememberTombstone(const std::string& domain, const std::string& entityId) const;
  bool isTombstoned(const std::string& domain, const std::string& entityId) const;
  std::vector<std::string> tombstonedIds(const std::string& domain) const;
  void park(const std::string& eventJson, const std::string& missingParent, const std::string& entityId,
            const std::string& domain) const;
  // The events of this domain that wait for parent, oldest first; they are removed.
  std::vector<std::string> takeParked(const std::string& parent, const std::string& domain) const;

  // Removes everything the file holds for one domain.
  void wipe(const std::string& domain) const;

  // ---- conflicts and base versions ----
  void recordConflict(const ConflictRecord& conflict, bool setBadge) const;
  std::optional<ConflictRecord> unresolvedConflict(const std::string& itemId) const;
  std::vector<ConflictRecord> unresolvedConflicts(const std::string& domain) const;  // newest first
  std::vector<ConflictRecord> unnotifiedConflicts(const std::string& domain) const;  // oldest first
  void markConflictNotified(const std::string& id) const;
  void markConflictSettled(const std::string& id) const;
  void resolveConflict(const std::string& itemId) const;
  void deleteConflict(const std::string& id) const;
  void recordBase(const std::string& itemId, const std::optional<std::string>& versionId,
                  const std::optional<std::string>& sha256) const;
  void clearBase(const std::string& itemId) const;
  void setActiveVersion(const std::string& itemId, const std::string& versionId) const;

  // ---- domains, write-back log and trash view ----
  void upsertDomain(const std::string& id, const std::string& username, const std::string& name) const;
  std::optional<std::string> domainUsername(const std::string& id) const;
  std::optional<DomainDisplay> domainDisplay(const std::string& id) const;
  std::optional<std::string> workspaceAncestorId(const std::string& of) const;
  void recordLocalWriteBack(const std::string& domainId, const std::string& entityId, const std::string& at) const;
  int drainPendingLocalWriteBackCount(const std::string& domainId, const std::string& at) const;
  bool wasRecentlyWrittenBackLocally(const std::string& entityId, const std::string& domainId,
                                     const std::string& sinceCutoff) const;
  void pruneExpiredLocalWriteBacks(const std::string& domainId, const std::string& olderThan) const;
  void markLocallyPurged(const std::string& id) const;
  std::vector<SyncItem> trashedItems(const std::string& domain) const;
  std::vector<std::string> locallyPurgedIds(const std::string& domain) const;

  // ---- resume rows ----
  void recordOpResume(const OpResume& resume) const;
  std::optional<OpResume> opResume(const std::string& templateId) const;
  void clearOpResume(const std::string& templateId) const;

 private:
  SyncDatabase(std::unique_ptr<sqlite::Database> database, WallClock clock);

  std::unique_ptr<sqlite::Database> database_;
  WallClock clock_;
};

}  // namespace orvane
