// Transfer drafts and their items. A draft's password never enters its row: it is kept in the
// secure store under the draft's id. The row's "password" column only says whether there is one:
// NULL for none, a fixed marker text (no secret) when the secure store holds it. So a draft
// without a password never costs a secure-store call, and a keyring that is down or waits for a
// person to unlock it holds up only the drafts that have one.
//
// No secure-store call runs inside a write transaction: the keyring can wait on an unlock prompt
// for as long as a person takes, and the other program would meanwhile fail on the locked file.
// A secret is set before the transaction that points at it, and put back as it was when that
// transaction fails; a secret whose draft is gone is removed after the commit.

#include <array>
#include <chrono>
#include <cmath>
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

// What the "password" column holds for a draft whose password is in the secure store. Any
// non-NULL text reads the same way, so rows written before the marker never hand out column text.
constexpr const char* kPasswordInSecureStore = "secure-store";

// A secret set or removed ahead of the transaction that refers to it. Unless kept, it is put back
// as it was (the previous value, or no item) when this goes out of scope; a failure then is logged.
class PendingSecret {
 public:
  // value none removes the item. knownAbsent spares the read of the previous value when the row
  // says there is none. Throws the store's error, having changed nothing, when the previous value
  // cannot be read or the change cannot be made.
  PendingSecret(keychain::SecureStore& store, std::string key, bool knownAbsent,
                const std::optional<std::string>& value)
      : store_(store), key_(std::move(key)) {
    if (!knownAbsent) previous_ = store_.get(key_);
    if (value) {
      store_.set(*value, key_);
    } else {
      store_.remove(key_);
    }
  }
  PendingSecret(const PendingSecret&) = delete;
  PendingSecret& operator=(const PendingSecret&) = delete;
  ~PendingSecret() {
    if (kept_) return;
    try {
      if (previous_) {
        store_.set(*previous_, key_);
      } else {
        store_.remove(key_);
      }
    } catch (const std::exception& e) {
      transferLog().error("orvane transfer: could not restore the secure store item " + key_ + ": " + e.what());
    }
  }
  void keep() { kept_ = true; }

 private:
  keychain::SecureStore& store_;
  const std::string key_;
  std::optional<std::string> previous_;
  bool kept_ = false;
};

// A plain insert: an existing key fails with the constraint error instead of replacing the row.
template <record::HasFields T>
const std::string& insertSQL() {
  static const std::string sql = sqlite::insertSQL<T>(T::databaseTableName);
  return sql;
}

// The row as written: never the password, only the marker that there is one.
TransferDraft storedForm(TransferDraft draft) {
  if (draft.password) draft.password = kPasswordInSecureStore;
  return draft;
}

void insertDraft(Connection& c, const TransferDraft& draft) {
  Statement& s = c.cached(insertSQL<TransferDraft>());
  sqlite::bindRecord(s, storedForm(draft));
  s.run();
}

// One statement for all rows; the text is bound in place, the rows outliving each step. Gives
// each row's rowid, in the order of the rows.
std::vector<std::int64_t> insertItems(Connection& c, const std::vector<TransferDraftItem>& items) {
  Statement& s = c.cached(insertSQL<TransferDraftItem>());
  ResetOnExit done(s);
  std::vector<std::int64_t> rowids;
  rowids.reserve(items.size());
  for (const TransferDraftItem& item : items) {
    sqlite::bindRecord(s, item, 1, sqlite::TextBinding::borrowed);
    s.run();
    s.reset();
    rowids.push_back(sqlite3_last_insert_rowid(c.raw()));
  }
  return rowids;
}

constexpr const char* draftItemsSQL = "SELECT * FROM transfer_draft_items WHERE draft_id = ? ORDER BY rowid";

std::vector<TransferDraftItem> readDraftItems(Connection& c, const std::string& draftId) {
  // Counted first from the draft index: a draft of many thousand files then fills one
  // allocation instead of growing through a dozen.
  std::size_t count = 0;
  {
    Statement& s = c.cached("SELECT count(*) FROM transfer_draft_items WHERE draft_id = ?");
    ResetOnExit done(s);
    s.bind(1, draftId);
    if (s.step()) count = static_cast<std::size_t>(s.int64(0));
  }
  Statement& s = c.cached(draftItemsSQL);
  ResetOnExit done(s);
  s.bind(1, draftId);
  std::vector<TransferDraftItem> rows;
  sqlite::readRecords(s, rows, count);
  return rows;
}

// The draft's rows in rowid order, right after `added` went in with `rowids` (in the same
// transaction): the other rows are read, the added ones are taken over as they were written.
std::vector<TransferDraftItem> draftItemsAfterInsert(Connection& c, const std::string& draftId,
                                                     std::vector<TransferDraftItem> added,
                                                     const std::vector<std::int64_t>& rowids) {
  // Rowids are handed out one after another, so no other row lies among the new ones; once the
  // largest rowid is taken they are chosen at random, and then the whole draft is read.
  bool consecutive = !rowids.empty();
  for (std::size_t i = 1; consecutive && i < rowids.size(); ++i) consecutive = rowids[i] - 1 == rowids[i - 1];
  if (!consecutive) return readDraftItems(c, draftId);
  std::vector<TransferDraftItem> rows;
  auto readRange = [&](const std::string& sql, std::int64_t bound) {
    Statement& s = c.cached(sql);
    ResetOnExit done(s);
    s.bindAll(draftId, bound);
    sqlite::readRecords(s, rows);
  };
  readRange("SELECT * FROM transfer_draft_items WHERE draft_id = ? AND rowid < ? ORDER BY rowid", rowids.front());
  rows.reserve(rows.size() + added.size());
  for (TransferDraftItem& item : added) {
    if (item.draftId != draftId) continue;
    // SQLite keeps a NaN as NULL.
    if (item.size && std::isnan(*item.size)) item.size.reset();
    rows.push_back(std::move(item));
  }
  readRange("SELECT * FROM transfer_draft_items WHERE draft_id = ? AND rowid > ? ORDER BY rowid", rowids.back());
  return rows;
}

template <class Record, class... Args>
std::vector<Record> readAll(Connection& c, const std::string& sql, const Args&... args) {
  Statement& s = c.cached(sql);
  ResetOnExit done(s);
  s.bindAll(args...);
  std::vector<Record> rows;
  sqlite::readRecords(s, rows);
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

void deleteDraftsWithItems(Connection& c, const std::vector<std::string>& ids) {
  c.runForIds("DELETE FROM transfer_draft_items WHERE draft_id IN", ids);
  c.runForIds("DELETE FROM transfer_drafts WHERE id IN", ids);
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

struct DeletedDrafts {
  std::vector<std::string> ids;
  std::vector<std::string> withPassword;  // those whose secure store item is to go
};

// The "done" drafts first, then the failed ones older than the cutoff.
DeletedDrafts sweptDrafts(Connection& c, const std::optional<std::string>& domain, int olderThanDays,
                          std::chrono::system_clock::time_point now) {
  const std::string domainFilter = domain ? " AND domain_id = ?" : "";
  DeletedDrafts swept;
  auto collect = [&](const std::string& sql, const std::optional<std::string>& cutoff) {
    Statement& s = c.cached(sql);
    ResetOnExit done(s);
    int index = 1;
    if (cutoff) s.bind(index++, *cutoff);
    if (domain) s.bind(index, *domain);
    while (s.step()) {
      swept.ids.push_back(s.text(0));
      if (s.int64(1) != 0) swept.withPassword.push_back(swept.ids.back());
    }
  };
  collect("SELECT id, password IS NOT NULL FROM transfer_drafts WHERE state = 'done'" + domainFilter, std::nullopt);
  if (const auto cutoff = sweepCutoff(now, olderThanDays)) {
    collect(
        "SELECT id, password IS NOT NULL FROM transfer_drafts "
        "WHERE state IN ('failed', 'failed_post_complete') AND updated_at < ?" +
            domainFilter,
        cutoff);
  }
  return swept;
}

}  // namespace

// ---- passwords ----

TransferDraft SyncDatabase::withStoredPassword(TransferDraft draft, DraftPassword password) const {
  if (!draft.password) return draft;  // no password: the secure store is not asked
  draft.password.reset();
  if (password == DraftPassword::unread) return draft;
  // A password that cannot be read costs only this draft its password, never the listing.
  try {
    if (draftSecrets_) draft.password = draftSecrets_->get(secretKey(draft.id));
    if (!draft.password) transferLog().error("orvane transfer: the password of draft " + draft.id + " is missing");
  } catch (const std::exception& e) {
    transferLog().error("orvane transfer: could not read the password of draft " + draft.id + ": " + e.what());
  }
  return draft;
}

std::vector<TransferDraft> SyncDatabase::withStoredPasswords(std::vector<TransferDraft> drafts,
                                                             DraftPassword password) const {
  for (auto& draft : drafts) draft = withStoredPassword(std::move(draft), password);
  return drafts;
}

std::optional<std::string> SyncDatabase::draftPassword(const std::string& id) const {
  const auto row = read([&](Connection& c) { return draftRow(c, id); });
  if (!row || !row->password) return std::nullopt;
  if (!draftSecrets_) throw SyncDatabaseError::secureStoreUnavailable();
  auto stored = draftSecrets_->get(secretKey(id));
  if (!stored) throw SyncDatabaseError::secureStoreUnavailable();
  return stored;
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

std::optional<TransferDraft> SyncDatabase::activeDraft(const std::string& domain, DraftPassword password) const {
  auto draft = read([&](Connection& c) { return readOne<TransferDraft>(c, activeInDomainSQL, domain); });
  if (!draft) return std::nullopt;
  return withStoredPassword(std::move(*draft), password);
}

std::optional<TransferDraft> SyncDatabase::activeDraftAnyDomain(DraftPassword password) const {
  auto drafts = read([&](Connection& c) {
    return readAll<TransferDraft>(c,
                                  "SELECT * FROM transfer_drafts "
                                  "WHERE state NOT IN ('done', 'failed', 'failed_post_complete') "
                                  "ORDER BY created_at DESC LIMIT 1");
  });
  if (drafts.empty()) return std::nullopt;
  return withStoredPassword(std::move(drafts.front()), password);
}

std::optional<TransferDraft> SyncDatabase::newestFailedDraftAnyDomain(DraftPassword password) const {
  auto drafts = read([&](Connection& c) {
    return readAll<TransferDraft>(c,
                                  "SELECT * FROM transfer_drafts "
                                  "WHERE state IN ('failed', 'failed_post_complete') "
                                  "ORDER BY updated_at DESC, created_at DESC LIMIT 1");
  });
  if (drafts.empty()) return std::nullopt;
  return withStoredPassword(std::move(drafts.front()), password);
}

bool SyncDatabase::draftExists(const std::string& id) const {
  return read([&](Connection& c) { return draftRow(c, id).has_value(); });
}

std::size_t SyncDatabase::draftItemCount(const std::string& draftId) const {
  return read([&](Connection& c) {
    Statement& s = c.cached("SELECT COUNT(*) FROM transfer_draft_items WHERE draft_id = ?");
    ResetOnExit done(s);
    s.bind(1, draftId);
    s.step();
    return static_cast<std::size_t>(s.int64(0));
  });
}

std::vector<TransferDraftItem> SyncDatabase::draftItems(const std::string& draftId) const {
  return read([&](Connection& c) { return readDraftItems(c, draftId); });
}

std::vector<TransferDraft> SyncDatabase::dueOfflineDrafts(const std::string& domain) const {
  return withStoredPasswords(read([&](Connection& c) {
    return readAll<TransferDraft>(
        c, "SELECT * FROM transfer_drafts WHERE domain_id = ? AND state = 'queued_offline' ORDER BY created_at",
        domain);
  }));
}

std::vector<TransferDraft> SyncDatabase::dueOfflineDraftsAnyDomain(DraftPassword password) const {
  return withStoredPasswords(read([&](Connection& c) {
    return readAll<TransferDraft>(c,
                                  "SELECT * FROM transfer_drafts WHERE state = 'queued_offline' ORDER BY created_at");
  }), password);
}

std::vector<TransferDraft> SyncDatabase::draftsNeedingResume(const std::string& domain) const {
  return withStoredPasswords(read([&](Connection& c) {
    return readAll<TransferDraft>(c,
                                  "SELECT * FROM transfer_drafts WHERE domain_id = ? "
                                  "AND state IN ('uploading', 'zip_wait', 'queued_offline') ORDER BY created_at",
                                  domain);
  }));
}

std::vector<TransferDraft> SyncDatabase::draftsNeedingResumeAnyDomain(DraftPassword password) const {
  return withStoredPasswords(read([&](Connection& c) {
    return readAll<TransferDraft>(c,
                                  "SELECT * FROM transfer_drafts "
                                  "WHERE state IN ('uploading', 'zip_wait', 'queued_offline') ORDER BY created_at");
  }), password);
}

// ---- inserts and deletes ----

void SyncDatabase::createDraft(const TransferDraft& draft) const {
  if (!draft.password) {
    write([&](Connection& c) { insertDraft(c, draft); });
    return;
  }
  if (!draftSecrets_) throw SyncDatabaseError::secureStoreUnavailable();
  // A duplicate id fails in the transaction; the existing draft's password then comes back.
  PendingSecret secret(*draftSecrets_, secretKey(draft.id), false, draft.password);
  write([&](Connection& c) { insertDraft(c, draft); });
  secret.keep();
}

void SyncDatabase::addItems(const std::vector<TransferDraftItem>& items) const {
  if (items.empty()) return;
  write([&](Connection& c) { insertItems(c, items); });
}

std::optional<std::vector<TransferDraftItem>> SyncDatabase::addItemsListingDraft(
    const std::string& draftId, std::vector<TransferDraftItem> items) const {
  return write([&](Connection& c) -> std::optional<std::vector<TransferDraftItem>> {
    const std::vector<std::int64_t> rowids = insertItems(c, items);
    // The added rows stay even when the listing cannot be read, as after addItems.
    try {
      return draftItemsAfterInsert(c, draftId, std::move(items), rowids);
    } catch (...) {
      return std::nullopt;
    }
  });
}

void SyncDatabase::removeItem(const std::string& id) const {
  write([&](Connection& c) { c.run("DELETE FROM transfer_draft_items WHERE id = ?", id); });
}

bool SyncDatabase::deleteDraft(const std::string& id, DraftPassword password) const {
  const bool hadPassword = write([&](Connection& c) {
    bool withPassword = false;
    {
      Statement& s = c.cached("SELECT password IS NOT NULL FROM transfer_drafts WHERE id = ?");
      ResetOnExit done(s);
      s.bind(1, id);
      withPassword = s.step() && s.int64(0) != 0;
    }
    c.run("DELETE FROM transfer_draft_items WHERE draft_id = ?", id);
    c.run("DELETE FROM transfer_drafts WHERE id = ?", id);
    return withPassword;
  });
  if (hadPassword && password == DraftPassword::read) forgetDraftPasswords({id});
  return hadPassword;
}

void SyncDatabase::sweepTerminalDrafts(const std::string& domain, int olderThanDays) const {
  const auto at = clock_();
  const auto swept = write([&](Connection& c) {
    auto drafts = sweptDrafts(c, domain, olderThanDays, at);
    if (!drafts.ids.empty()) deleteDraftsWithItems(c, drafts.ids);
    return drafts;
  });
  forgetDraftPasswords(swept.withPassword);
}

void SyncDatabase::sweepTerminalDraftsAnyDomain(int olderThanDays) const {
  const auto at = clock_();
  const auto swept = write([&](Connection& c) {
    auto drafts = sweptDrafts(c, std::nullopt, olderThanDays, at);
    if (!drafts.ids.empty()) deleteDraftsWithItems(c, drafts.ids);
    return drafts;
  });
  forgetDraftPasswords(swept.withPassword);
}

void SyncDatabase::wipeAllTransferDrafts() const {
  const auto withPassword = write([&](Connection& c) {
    std::vector<std::string> ids;
    {
      Statement& s = c.cached("SELECT id FROM transfer_drafts WHERE password IS NOT NULL");
      ResetOnExit done(s);
      while (s.step()) ids.push_back(s.text(0));
    }
    c.run("DELETE FROM transfer_draft_items");
    c.run("DELETE FROM transfer_drafts");
    return ids;
  });
  forgetDraftPasswords(withPassword);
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
  // Whether the draft has a password now, read first so that the secret changes while the
  // database is not locked.
  const auto before = read([&](Connection& c) { return draftRow(c, id); });
  if (!before) return;
  std::optional<PendingSecret> secret;
  if (draftSecrets_ && (password || before->password)) {
    secret.emplace(*draftSecrets_, secretKey(id), !before->password.has_value(), password);
  }
  bool updated = false;
  write([&](Connection& c) {
    auto draft = draftRow(c, id);
    if (!draft) return;  // deleted meanwhile: the secret goes back as it was
    draft->password = password;
    draft->expireDays = expireDays;
    draft->updatedAt = now();
    writeBack(c, *draft);
    updated = true;
  });
  if (updated && secret) secret->keep();
}

void SyncDatabase::updateDraftExpiry(const std::string& id, const std::optional<std::int64_t>& expireDays) const {
  write([&](Connection& c) {
    auto draft = draftRow(c, id);
    if (!draft) return;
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
      TransferDraft draft(crypto::randomUUID(), domain, "finder_action", DraftState::staged, std::nullopt, std::nullopt,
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
    std::vector<TransferDraftItem> rows = items;
    for (TransferDraftItem& row : rows) row.draftId = draftId;
    insertItems(c, rows);
    return draftId;
  });
}

}  // namespace orvane
