// Transfer drafts and their items. A draft's password never enters its row: it is kept in the
// secure store under the draft's id, and the row's "password" column stays NULL.

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/sync/SyncDatabase.h"
#include "kit/transfer/TransferLog.h"
#include "platform/crypto/Crypto.h"
#include "platform/keychain/SecureStore.h"

namespace orvane {
namespace {

using sqlite::Connection;
using sqlite::Statement;

constexpr std::string_view draftTable = TransferDraft::databaseTableName;
constexpr std::string_view itemTable = TransferDraftItem::databaseTableName;

using sqlite::ResetOnExit;

std::string secretKey(const std::string& draftId) { return "transferDraftPassword." + draftId; }

// A plain insert: an existing key fails with the constraint error instead of replacing the row.
template <record::HasFields T>
const std::string& insertSQL() {
  static const std::string sql = sqlite::insertSQL<T>(T::databaseTableName);
  return sql;
}

// The row as written: never the password.
TransferDraft storedForm(TransferDraft draft) {
  draft.password.reset();
  return draft;
}

void insertDraft(Connection& c, const TransferDraft& draft) {
  Statement& s = c.cached(insertSQL<TransferDraft>());
  sqlite::bindRecord(s, storedForm(draft));
  s.run();
}

void insertItem(Connection& c, const TransferDraftItem& item) {
  Statement& s = c.cached(insertSQL<TransferDraftItem>());
  sqlite::bindRecord(s, item);
  s.run();
}

template <class Record, class... Args>
std::vector<Record> readAll(Connection& c, const std::string& sql, const Args&... args) {
  Statement& s = c.cached(sql);
  ResetOnExit done(s);
  s.bindAll(args...);
  std::vector<Record> rows;
  while (s.step()) rows.push_back(sqlite::readRecord<Record>(s));
  return rows;
}

template <class Record>
std::optional<Record> readOne(Connection& c, const std::string& sql, const std::string& key) {
  Statement& s = c.cached(sql);
  ResetOnExit done(s);
  s.bind(1, key);
  if (!s.step()) return std::nullopt;
  return sqlite::readRecord<Record>(s);
}

std::optional<TransferDraft> draftRow(Connection& c, const std::string& id) {
  return readOne<TransferDraft>(c, "SELECT * FROM transfer_drafts WHERE id = ?", id);
}

void writeBack(Connection& c, const TransferDraft& draft) {
  c.updateWholeRow(draftTable, storedForm(draft), {"id"});
}

constexpr const char* activeInDomainSQL =
    "SELECT * FROM transfer_drafts WHERE domain_id = ? "
    "AND state NOT IN ('done', 'failed', 'failed_post_complete') ORDER BY created_at DESC LIMIT 1";

// Runs `head (?, ?, ...)` over ids in chunks that fit SQLite's parameter limit.
void runForIds(Connection& c, std::string_view head, const std::vector<std::string>& ids) {
  Connection::forEachChunk(ids, [&](const std::vector<std::string>& chunk) {
    Statement s = c.prepare(std::string(head) + " (" + Connection::placeholders(chunk.size()) + ")");
    for (std::size_t i = 0; i < chunk.size(); ++i) s.bind(static_cast<int>(i + 1), chunk[i]);
    s.run();
  });
}

void deleteDraftsWithItems(Connection& c, const std::vector<std::string>& ids) {
  runForIds(c, "DELETE FROM transfer_draft_items WHERE draft_id IN", ids);
  runForIds(c, "DELETE FROM transfer_drafts WHERE id IN", ids);
}

// The text below which a failed draft's last change is old enough to sweep. None when the age
// reaches back past what the clock can represent: then no stamp is that old, and the
// subtraction must not wrap around into a recent time.
std::optional<std::string> sweepCutoff(std::chrono::system_clock::time_point now, int olderThanDays) {
  using namespace std::chrono;
  using Point = system_clock::time_point;
  const sys_seconds cutoff = floor<seconds>(now) - seconds(std::int64_t{olderThanDays} * 86400);
  if (cutoff < ceil<seconds>(Point::min())) return std::nullopt;
  if (cutoff > floor<seconds>(Point::max())) return iso8601(Point::max());
  return iso8601(Point(cutoff));
}

// The "done" drafts first, then the failed ones older than the cutoff.
std::vector<std::string> sweptIds(Connection& c, const std::optional<std::string>& domain, int olderThanDays,
                                  std::chrono::system_clock::time_point now) {
  const std::string domainFilter = domain ? " AND domain_id = ?" : "";
  auto ids = [&](const std::string& sql, const std::optional<std::string>& cutoff) {
    Statement& s = c.cached(sql);
    ResetOnExit done(s);
    int index = 1;
    if (cutoff) s.bind(index++, *cutoff);
    if (domain) s.bind(index, *domain);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
  };
  std::vector<std::string> swept =
      ids("SELECT id FROM transfer_drafts WHERE state = 'done'" + domainFilter, std::nullopt);
  if (const auto cutoff = sweepCutoff(now, olderThanDays)) {
    const auto old = ids(
        "SELECT id FROM transfer_drafts WHERE state IN ('failed', 'failed_post_complete') AND updated_at < ?" +
            domainFilter,
        cutoff);
    swept.insert(swept.end(), old.begin(), old.end());
  }
  return swept;
}

// A random UUID in its canonical upper-case form.
std::string newDraftId() {
  std::vector<std::uint8_t> bytes = crypto::secureRandomBytes(16);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += digits[bytes[i] >> 4];
    id += digits[bytes[i] & 0x0f];
  }
  return id;
}

}  // namespace

// ---- passwords ----

TransferDraft SyncDatabase::withStoredPassword(TransferDraft draft) const {
  draft.password = draftSecrets_ ? draftSecrets_->get(secretKey(draft.id)) : std::nullopt;
  return draft;
}

std::vector<TransferDraft> SyncDatabase::withStoredPasswords(std::vector<TransferDraft> drafts) const {
  for (auto& draft : drafts) draft = withStoredPassword(std::move(draft));
  return drafts;
}

void SyncDatabase::forgetDraftPasswords(const std::vector<std::string>& draftIds) const {
  if (!draftSecrets_ || draftIds.empty()) return;
  {
    std::lock_guard guard(deferredSecretsLock_);
    if (batchThread_ == std::this_thread::get_id()) {
      deferredSecretRemovals_.insert(deferredSecretRemovals_.end(), draftIds.begin(), draftIds.end());
      return;
    }
  }
  removeDraftPasswords(draftIds);
}

void SyncDatabase::removeDraftPasswords(const std::vector<std::string>& draftIds) const {
  if (!draftSecrets_) return;
  for (const std::string& id : draftIds) {
    try {
      draftSecrets_->remove(secretKey(id));
    } catch (const std::exception& e) {
      transferLog().error("orvane transfer: could not remove the password of deleted draft " + id + ": " + e.what());
    }
  }
}

void SyncDatabase::DeferredDraftSecretRemovals::claim() {
  std::lock_guard guard(db_.deferredSecretsLock_);
  db_.batchThread_ = std::this_thread::get_id();
  claimed_ = true;
}

std::vector<std::string> SyncDatabase::DeferredDraftSecretRemovals::release() {
  if (!claimed_) return {};
  claimed_ = false;
  std::lock_guard guard(db_.deferredSecretsLock_);
  db_.batchThread_ = std::thread::id();
  return std::exchange(db_.deferredSecretRemovals_, {});
}

void SyncDatabase::DeferredDraftSecretRemovals::committed() { db_.removeDraftPasswords(release()); }

SyncDatabase::DeferredDraftSecretRemovals::~DeferredDraftSecretRemovals() {
  // The batch rolled back: its drafts are still there, and so must their passwords be.
  release();
}

// ---- queries ----

std::optional<TransferDraft> SyncDatabase::activeDraft(const std::string& domain) const {
  auto draft = read([&](Connection& c) { return readOne<TransferDraft>(c, activeInDomainSQL, domain); });
  if (!draft) return std::nullopt;
  return withStoredPassword(std::move(*draft));
}

std::optional<TransferDraft> SyncDatabase::activeDraftAnyDomain() const {
  auto drafts = read([&](Connection& c) {
    return readAll<TransferDraft>(c,
                                  "SELECT * FROM transfer_drafts "
                                  "WHERE state NOT IN ('done', 'failed', 'failed_post_complete') "
                                  "ORDER BY created_at DESC LIMIT 1");
  });
  if (drafts.empty()) return std::nullopt;
  return withStoredPassword(std::move(drafts.front()));
}

std::vector<TransferDraftItem> SyncDatabase::draftItems(const std::string& draftId) const {
  return read([&](Connection& c) {
    return readAll<TransferDraftItem>(c, "SELECT * FROM transfer_draft_items WHERE draft_id = ? ORDER BY rowid",
                                      draftId);
  });
}

std::vector<TransferDraft> SyncDatabase::dueOfflineDrafts(const std::string& domain) const {
  return withStoredPasswords(read([&](Connection& c) {
    return readAll<TransferDraft>(
        c, "SELECT * FROM transfer_drafts WHERE domain_id = ? AND state = 'queued_offline' ORDER BY created_at",
        domain);
  }));
}

std::vector<TransferDraft> SyncDatabase::dueOfflineDraftsAnyDomain() const {
  return withStoredPasswords(read([&](Connection& c) {
    return readAll<TransferDraft>(c,
                                  "SELECT * FROM transfer_drafts WHERE state = 'queued_offline' ORDER BY created_at");
  }));
}

std::vector<TransferDraft> SyncDatabase::draftsNeedingResume(const std::string& domain) const {
  return withStoredPasswords(read([&](Connection& c) {
    return readAll<TransferDraft>(c,
                                  "SELECT * FROM transfer_drafts WHERE domain_id = ? "
                                  "AND state IN ('uploading', 'zip_wait', 'queued_offline') ORDER BY created_at",
                                  domain);
  }));
}

std::vector<TransferDraft> SyncDatabase::draftsNeedingResumeAnyDomain() const {
  return withStoredPasswords(read([&](Connection& c) {
    return readAll<TransferDraft>(c,
                                  "SELECT * FROM transfer_drafts "
                                  "WHERE state IN ('uploading', 'zip_wait', 'queued_offline') ORDER BY created_at");
  }));
}

// ---- inserts and deletes ----

void SyncDatabase::createDraft(const TransferDraft& draft) const {
  if (draft.password && !draftSecrets_) throw SyncDatabaseError::secureStoreUnavailable();
  bool secretWritten = false;
  try {
    write([&](Connection& c) {
      // The row first: a duplicate id fails here, before the existing draft's password is touched.
      insertDraft(c, draft);
      if (!draftSecrets_) return;
      // Inside the transaction, so that a secret that cannot be written takes the row with it.
      if (draft.password) {
        draftSecrets_->set(*draft.password, secretKey(draft.id));
        secretWritten = true;
      } else {
        // A password left behind by an earlier draft of this id must not come back.
        draftSecrets_->remove(secretKey(draft.id));
      }
    });
  } catch (...) {
    // The commit failed after the secret was written: no draft owns it now.
    if (secretWritten) removeDraftPasswords({draft.id});
    throw;
  }
}

void SyncDatabase::addItems(const std::vector<TransferDraftItem>& items) const {
  if (items.empty()) return;
  write([&](Connection& c) {
    for (const TransferDraftItem& item : items) insertItem(c, item);
  });
}

void SyncDatabase::removeItem(const std::string& id) const {
  write([&](Connection& c) { c.run("DELETE FROM transfer_draft_items WHERE id = ?", id); });
}

void SyncDatabase::deleteDraft(const std::string& id) const {
  const bool deleted = write([&](Connection& c) {
    c.run("DELETE FROM transfer_draft_items WHERE draft_id = ?", id);
    c.run("DELETE FROM transfer_drafts WHERE id = ?", id);
    return c.changes() > 0;
  });
  if (deleted) forgetDraftPasswords({id});
}

void SyncDatabase::sweepTerminalDrafts(const std::string& domain, int olderThanDays) const {
  const auto at = clock_();
  const auto ids = write([&](Connection& c) {
    auto swept = sweptIds(c, domain, olderThanDays, at);
    if (!swept.empty()) deleteDraftsWithItems(c, swept);
    return swept;
  });
  forgetDraftPasswords(ids);
}

void SyncDatabase::sweepTerminalDraftsAnyDomain(int olderThanDays) const {
  const auto at = clock_();
  const auto ids = write([&](Connection& c) {
    auto swept = sweptIds(c, std::nullopt, olderThanDays, at);
    if (!swept.empty()) deleteDraftsWithItems(c, swept);
    return swept;
  });
  forgetDraftPasswords(ids);
}

void SyncDatabase::wipeAllTransferDrafts() const {
  const auto ids = write([&](Connection& c) {
    std::vector<std::string> deleted;
    {
      Statement& s = c.cached("SELECT id FROM transfer_drafts");
      ResetOnExit done(s);
      while (s.step()) deleted.push_back(s.text(0));
    }
    c.run("DELETE FROM transfer_draft_items");
    c.run("DELETE FROM transfer_drafts");
    return deleted;
  });
  forgetDraftPasswords(ids);
}

// ---- field updates ----

void SyncDatabase::updateDraftState(const std::string& id, DraftState state,
                                    const std::optional<std::string>& transferId,
                                    const std::optional<std::string>& shareUrl,
                                    const std::optional<std::string>& errorCode) const {
  write([&](Connection& c) {
    auto draft = draftRow(c, id);
    if (!draft) return;
    draft->state = rawValue(state);
    // None keeps what is stored: only clearDraftTransferId clears a transfer id.
    if (transferId) draft->transferId = transferId;
    if (shareUrl) draft->shareUrl = shareUrl;
    if (errorCode) draft->errorCode = errorCode;
    draft->updatedAt = now();
    writeBack(c, *draft);
  });
}

void SyncDatabase::updateDraftOptions(const std::string& id, const std::optional<std::string>& password,
                                      const std::optional<std::int64_t>& expireDays) const {
  if (password && !draftSecrets_) throw SyncDatabaseError::secureStoreUnavailable();
  write([&](Connection& c) {
    auto draft = draftRow(c, id);
    if (!draft) return;
    // Before the row, inside the transaction: a secret that cannot be written leaves the row as it was.
    if (draftSecrets_) {
      if (password) {
        draftSecrets_->set(*password, secretKey(id));
      } else {
        draftSecrets_->remove(secretKey(id));
      }
    }
    draft->expireDays = expireDays;
    draft->updatedAt = now();
    writeBack(c, *draft);
  });
}

void SyncDatabase::updateDraftTarget(const std::string& id, const std::string& quivelId, const std::string& username,
                                     const std::string& name) const {
  write([&](Connection& c) {
    auto draft = draftRow(c, id);
    if (!draft) return;
    draft->targetQuivelId = quivelId;
    draft->targetQuivelUsername = username;
    draft->targetQuivelName = name;
    draft->updatedAt = now();
    writeBack(c, *draft);
  });
}

void SyncDatabase::clearDraftTransferId(const std::string& id) const {
  write([&](Connection& c) {
    auto draft = draftRow(c, id);
    if (!draft) return;
    draft->transferId.reset();
    draft->updatedAt = now();
    writeBack(c, *draft);
  });
}

void SyncDatabase::updateItemUploaded(const std::string& id, const std::optional<std::string>& uploadedFileId,
                                      const std::optional<std::string>& uploadedKey, DraftItemState state) const {
  write([&](Connection& c) {
    auto item = readOne<TransferDraftItem>(c, "SELECT * FROM transfer_draft_items WHERE id = ?", id);
    if (!item) return;
    item->uploadedFileId = uploadedFileId;
    item->uploadedKey = uploadedKey;
    item->state = rawValue(state);
    c.updateWholeRow(itemTable, *item, {"id"});
  });
}

// ---- Finder staging ----

std::string SyncDatabase::stageFinderActionDraft(const std::string& domain, const std::optional<TransferTarget>& target,
                                                 const std::vector<TransferDraftItem>& items) const {
  return write([&](Connection& c) {
    std::string draftId;
    const auto active = readOne<TransferDraft>(c, activeInDomainSQL, domain);
    if (active && active->state == rawValue(DraftState::staged)) {
      // Taken as it is: neither the target nor the stamp of a staged draft changes here.
      draftId = active->id;
    } else {
      const std::string stamp = now();
      TransferDraft draft(newDraftId(), domain, "finder_action", DraftState::staged, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, stamp,
                          stamp);
      if (target) {
        draft.targetQuivelId = target->id;
        draft.targetQuivelUsername = target->username;
        draft.targetQuivelName = target->name;
      }
      insertDraft(c, draft);
      draftId = draft.id;
    }
    for (TransferDraftItem item : items) {
      item.draftId = draftId;
      insertItem(c, item);
    }
    return draftId;
  });
}

}  // namespace orvane
