#pragma once

// The handle on the mirror database "SyncDatabase.sqlite", shared by both programs. A handle on
// the file owns a connection for writes, which run one transaction at a time, and a read-only
// one for reads, which run one at a time too but never wait behind a write (the in-memory handle
// has one connection for both). Operations run synchronously on the caller's thread; each is
// exactly one read or write transaction.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "kit/sync/BookkeepingRows.h"
#include "kit/sync/ConflictRecord.h"
#include "kit/sync/FolderTwinWatch.h"
#include "kit/sync/OpResume.h"
#include "kit/sync/SyncItem.h"
#include "kit/sync/Timestamp.h"
#include "kit/transfer/TransferDraft.h"
#include "kit/transfer/TransferTarget.h"
#include "platform/sqlite/SQLite.h"

namespace orvane::keychain {
class SecureStore;
}

namespace orvane {

class SyncDatabaseError : public std::exception {
 public:
  enum class Kind { persistentWALUnavailable, missingAppGroupContainer, coordinatedOpenFailed, secureStoreUnavailable };

  static SyncDatabaseError persistentWALUnavailable(std::int64_t code);
  static SyncDatabaseError missingAppGroupContainer() { return SyncDatabaseError(Kind::missingAppGroupContainer); }
  static SyncDatabaseError coordinatedOpenFailed() { return SyncDatabaseError(Kind::coordinatedOpenFailed); }
  // A draft's password was to be stored, but the handle was opened without a secure store.
  static SyncDatabaseError secureStoreUnavailable() { return SyncDatabaseError(Kind::secureStoreUnavailable); }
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
  // The size in bytes that the write-ahead log is cut back to after a checkpoint restarted it.
  static constexpr std::int64_t walSizeLimit = 16 * 1024 * 1024;

  // The database file in the application-group container (the container directory is made when
  // missing; the file is not touched). Throws missingAppGroupContainer without a home directory.
  static std::filesystem::path appGroupURL();

  // Opens or creates the file and brings its schema up to date, under an inter-process lock so
  // that two programs never migrate at once. Transfer drafts keep their passwords in draftSecrets;
  // without one, drafts read without a password and storing one fails.
  explicit SyncDatabase(const std::filesystem::path& path, WallClock clock = std::chrono::system_clock::now,
                        std::shared_ptr<keychain::SecureStore> draftSecrets = nullptr);
  // A private, empty in-memory database with the full schema.
  static std::unique_ptr<SyncDatabase> inMemory(WallClock clock = std::chrono::system_clock::now,
                                                std::shared_ptr<keychain::SecureStore> draftSecrets = nullptr);

  // One transaction each; a body must not start another operation on the same handle.
  template <class Body>
  auto read(Body&& body) const {
    return database_->read(std::forward<Body>(body));
  }
  // A write whose body changes the database with one statement says so: it then needs no
  // savepoint inside a batch.
  template <class Body>
  auto write(Body&& body, sqlite::WriteScope scope = sqlite::WriteScope::severalStatements) const {
    return database_->write(std::forward<Body>(body), scope);
  }

  // Runs body as one write transaction that the operations it calls on this handle (from this
  // thread) join, each still all or nothing; many small operations then share one commit.
  template <class Body>
  auto batch(Body&& body) const {
    DeferredDraftSecretRemovals deferred(*this);
    auto claimed = [&] {
      deferred.claim();
      return body();
    };
    if constexpr (std::is_void_v<decltype(body())>) {
      database_->batch(claimed);
      deferred.committed();
    } else {
      auto result = database_->batch(claimed);
      deferred.committed();
      return result;
    }
  }

  // The current time as the kit stamps it.
  std::string now() const { return iso8601(clock_()); }

  // ---- items ----
  // Keeps the local columns: a local purge while the item stays trashed, and the base version,
  // content digest and conflict badge unless the item carries new ones.
  void upsert(const std::vector<SyncItem>& items) const;
  void upsert(const SyncItem& item) const;
  std::optional<SyncItem> item(const std::string& id) const;
  // Whether the mirror holds a row of that id, in any domain; reads no more than that.
  bool containsItem(const std::string& id) const;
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
  // The same, as whole rows.
  std::vector<ParkedEventRow> takeParkedRows(const std::string& parent, const std::string& domain) const;
  // Puts taken rows back as they were, first parked_at included; an entity parked again since it
  // was taken keeps that later event.
  void restoreParked(const std::vector<ParkedEventRow>& rows) const;

  // Removes everything the file holds for one domain, and the passwords of its transfer drafts.
  void wipe(const std::string& domain) const;
  // Removes only the domain's mirror of the service, in one write: items, cursor, tombstones and
  // parked events. Conflicts, resume rows, local write-back rows, transfer drafts and the domain
  // row stay, so a new listing starts over without losing local work.
  void wipeMirror(const std::string& domain) const;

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
  // With size: the version's byte count replaces the row's, for a version this device uploaded.
  void setActiveVersion(const std::string& itemId, const std::string& versionId,
                        std::optional<double> size = std::nullopt) const;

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
  // Kept until the domain is wiped: a watch whose twin never came costs one small row.
  void recordFolderTwinWatch(const FolderTwinWatch& watch) const;
  std::vector<FolderTwinWatch> folderTwinWatches(const std::string& domain) const;

  // ---- transfer drafts ----
  // Active drafts are those whose state is not "done", "failed" or "failed_post_complete". A
  // draft's password lives in the secure store, never in its row, and only a draft that has one
  // costs a secure-store call; none runs while this handle holds the write lock (outside a batch).
  // A draft whose password cannot be read comes back without one, and a log line says so.
  // DraftPassword::unread never asks the secure store: every draft comes back without a password,
  // which draftPassword then reads apart (a caller that must not block on the keyring).
  enum class DraftPassword { read, unread };
  void createDraft(const TransferDraft& draft) const;  // a plain insert: an existing id throws
  std::optional<TransferDraft> activeDraft(const std::string& domain,
                                           DraftPassword password = DraftPassword::read) const;  // newest first
  std::optional<TransferDraft> activeDraftAnyDomain(DraftPassword password = DraftPassword::read) const;
  // The failed draft ("failed" or "failed_post_complete") changed last, of any domain.
  std::optional<TransferDraft> newestFailedDraftAnyDomain(DraftPassword password = DraftPassword::read) const;
  // The draft's password; none when it has none or is gone. Throws when it has one that cannot be
  // read: the store's error, or secureStoreUnavailable when the store lacks it or there is none.
  std::optional<std::string> draftPassword(const std::string& id) const;
  bool draftExists(const std::string& id) const;
  std::size_t draftItemCount(const std::string& draftId) const;
  std::vector<TransferDraftItem> draftItems(const std::string& draftId) const;  // insertion order
  void addItems(const std::vector<TransferDraftItem>& items) const;             // all or none
  // addItems, then draftItems(draftId) as it reads right after, in one write; the added rows of
  // that draft come from `items` rather than being read back. Throws, having added none, when
  // the items cannot be added; gives none when they were added but the listing failed.
  std::optional<std::vector<TransferDraftItem>> addItemsListingDraft(const std::string& draftId,
                                                                     std::vector<TransferDraftItem> items) const;
  void removeItem(const std::string& id) const;
  // The field updates change nothing when the row is missing. None keeps the stored value.
  void updateDraftState(const std::string& id, DraftState state, const std::optional<std::string>& transferId,
                        const std::optional<std::string>& shareUrl,
                        const std::optional<std::string>& errorCode) const;
  // None clears the stored value. A call that fails leaves the password as it was.
  void updateDraftOptions(const std::string& id, const std::optional<std::string>& password,
                          const std::optional<std::int64_t>& expireDays) const;
  // The expiry alone: the password, and the secure store, are left as they are.
  void updateDraftExpiry(const std::string& id, const std::optional<std::int64_t>& expireDays) const;
  void updateDraftTarget(const std::string& id, const std::string& quivelId, const std::string& username,
                         const std::string& name) const;
  // None clears the stored value.
  void updateItemUploaded(const std::string& id, const std::optional<std::string>& uploadedFileId,
                          const std::optional<std::string>& uploadedKey, DraftItemState state) const;
  void clearDraftTransferId(const std::string& id) const;
  // DraftPassword::unread leaves a password it had in the secure store and says whether there was
  // one; the caller then removes it with forgetDraftPassword, off a thread that must not block.
  bool deleteDraft(const std::string& id, DraftPassword password = DraftPassword::read) const;
  void forgetDraftPassword(const std::string& id) const { forgetDraftPasswords({id}); }
  std::vector<TransferDraft> dueOfflineDrafts(const std::string& domain) const;  // oldest first
  std::vector<TransferDraft> dueOfflineDraftsAnyDomain(DraftPassword password = DraftPassword::read) const;
  std::vector<TransferDraft> draftsNeedingResume(const std::string& domain) const;  // oldest first
  std::vector<TransferDraft> draftsNeedingResumeAnyDomain(DraftPassword password = DraftPassword::read) const;
  // Removes "done" drafts at any age, and "failed" and "failed_post_complete" drafts last changed
  // more than olderThanDays ago.
  void sweepTerminalDrafts(const std::string& domain, int olderThanDays) const;
  void sweepTerminalDraftsAnyDomain(int olderThanDays) const;
  void wipeAllTransferDrafts() const;
  // Adds the items to the domain's newest active draft when it is still "staged", otherwise to a
  // new staged draft naming target; returns that draft's id.
  std::string stageFinderActionDraft(const std::string& domain, const std::optional<TransferTarget>& target,
                                     const std::vector<TransferDraftItem>& items) const;

 private:
  // Holds back the password removals of drafts deleted inside a batch until the batch committed;
  // a batch that fails keeps its drafts, so it must keep their passwords too.
  class DeferredDraftSecretRemovals {
   public:
    explicit DeferredDraftSecretRemovals(const SyncDatabase& db) : db_(db) {}
    DeferredDraftSecretRemovals(const DeferredDraftSecretRemovals&) = delete;
    DeferredDraftSecretRemovals& operator=(const DeferredDraftSecretRemovals&) = delete;
    ~DeferredDraftSecretRemovals();
    // Called inside the batch, once this thread holds the database.
    void claim();
    void committed();

   private:
    std::vector<std::string> release();

    const SyncDatabase& db_;
    bool claimed_ = false;
  };

  SyncDatabase(std::unique_ptr<sqlite::Database> database, WallClock clock,
               std::shared_ptr<keychain::SecureStore> draftSecrets);

  // Removes the passwords of drafts whose deletion committed; inside a batch, once it committed.
  // Failures are logged, not thrown: the drafts are gone either way.
  void forgetDraftPasswords(const std::vector<std::string>& draftIds) const;
  void removeDraftPasswords(const std::vector<std::string>& draftIds) const;
  TransferDraft withStoredPassword(TransferDraft draft, DraftPassword password = DraftPassword::read) const;
  std::vector<TransferDraft> withStoredPasswords(std::vector<TransferDraft> drafts,
                                                 DraftPassword password = DraftPassword::read) const;

  std::unique_ptr<sqlite::Database> database_;
  WallClock clock_;
  std::shared_ptr<keychain::SecureStore> draftSecrets_;
  mutable std::mutex deferredSecretsLock_;
  mutable std::thread::id batchThread_;  // the thread whose batch defers removals, if any
  mutable std::vector<std::string> deferredSecretRemovals_;
};

}  // namespace orvane
