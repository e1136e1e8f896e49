/*
 * Keeps the conflicts table, along with the items columns for the conflict badge, the base version
 * and digest, and the active version. Each method is a single read or write on the handle.
 * recordConflict sets the badge only when asked. resolveConflict clears it whichever conflict it
 * named. deleteConflict clears it only while it still names the deleted conflict.
 * readFirstConflict resets its cached statement, so the next caller can bind and step it afresh.
 */
#include "kit/sync/SyncDatabase.h"

namespace orvane {
namespace {

std::vector<ConflictRecord> readConflicts(sqlite::Statement& s) {
  std::vector<ConflictRecord> out;
  while (s.step()) out.push_back(sqlite::readRecord<ConflictRecord>(s));
  return out;
}

std::optional<ConflictRecord> readFirstConflict(sqlite::Statement& s) {
  std::optional<ConflictRecord> out;
  if (s.step()) out = sqlite::readRecord<ConflictRecord>(s);
  // Only the first row is read, so the reset frees the cached statement even when more rows
  // matched.
  s.reset();
  return out;
}

}  // namespace

void SyncDatabase::recordConflict(const ConflictRecord& conflict, bool setBadge) const {
  write([&](sqlite::Connection& c) {
    // Replaced whole: an absent notifiedAt makes the conflict unnotified again.
    sqlite::Statement& insert = c.cached(sqlite::insertOrReplaceSQL<ConflictRecord>(ConflictRecord::databaseTableName));
    sqlite::bindRecord(insert, conflict);
    insert.run();
    // The badge update changes nothing when no item has that id. The conflict row is still
    // written.
    if (setBadge) c.run("UPDATE items SET conflict_id = ? WHERE id = ?", conflict.id, conflict.itemId);
  });
}

std::optional<ConflictRecord> SyncDatabase::unresolvedConflict(const std::string& itemId) const {
  return read([&](sqlite::Connection& c) {
    // With no ORDER BY, the query does not say which row comes back when an item has several
    // unresolved conflicts.
    sqlite::Statement& s = c.cached("SELECT * FROM conflicts WHERE item_id = ? AND resolved_at IS NULL LIMIT 1");
    s.bindAll(itemId);
    return readFirstConflict(s);
  });
}

std::vector<ConflictRecord> SyncDatabase::unresolvedConflicts(const std::string& domain) const {
  return read([&](sqlite::Connection& c) {
    sqlite::Statement& s =
        c.cached("SELECT * FROM conflicts WHERE domain_id = ? AND resolved_at IS NULL ORDER BY created_at DESC");
    s.bindAll(domain);
    return readConflicts(s);
  });
}

std::vector<ConflictRecord> SyncDatabase::unnotifiedConflicts(const std::string& domain) const {
  return read([&](sqlite::Connection& c) {
    // Resolved conflicts are listed too: a restore is recorded resolved and still deserves a notice.
    sqlite::Statement& s =
        c.cached("SELECT * FROM conflicts WHERE domain_id = ? AND notified_at IS NULL ORDER BY created_at");
    s.bindAll(domain);
    return readConflicts(s);
  });
}

void SyncDatabase::markConflictNotified(const std::string& id) const {
  const std::string at = now();
  write([&](sqlite::Connection& c) { c.run("UPDATE conflicts SET notified_at = ? WHERE id = ?", at, id); });
}

void SyncDatabase::markConflictSettled(const std::string& id) const {
  write([&](sqlite::Connection& c) {
    c.run("UPDATE conflicts SET detail = ? WHERE id = ?", ConflictRecord::settledDetail, id);
  });
}

void SyncDatabase::resolveConflict(const std::string& itemId) const {
  const std::string at = now();
  write([&](sqlite::Connection& c) {
    // Only open conflicts get a stamp, so a conflict resolved earlier keeps its first resolved_at.
    c.run("UPDATE conflicts SET resolved_at = ? WHERE item_id = ? AND resolved_at IS NULL", at, itemId);
    // The badge goes whichever conflict it named.
    c.run("UPDATE items SET conflict_id = NULL WHERE id = ?", itemId);
  });
}

void SyncDatabase::deleteConflict(const std::string& id) const {
  write([&](sqlite::Connection& c) {
    sqlite::Statement& s = c.cached("SELECT * FROM conflicts WHERE id = ?");
    s.bindAll(id);
    // An unknown id returns here, leaving both the table and every badge untouched.
    const std::optional<ConflictRecord> conflict = readFirstConflict(s);
    if (!conflict) return;
    c.run("DELETE FROM conflicts WHERE id = ?", id);
    // A newer conflict may own the badge by now; leave it alone then.
    c.run("UPDATE items SET conflict_id = NULL WHERE id = ? AND conflict_id = ?", conflict->itemId, id);
  });
}

void SyncDatabase::recordBase(const std::string& itemId, const std::optional<std::string>& versionId,
                              const std::optional<std::string>& sha256) const {
  // Absent values are written as NULL: a stale digest must never outlive a new base.
  write([&](sqlite::Connection& c) {
    c.run("UPDATE items SET base_version_id = ?, base_content_sha256 = ? WHERE id = ?", versionId, sha256, itemId);
  });
}

// Both base columns become NULL, so a later comparison sees no base at all.
void SyncDatabase::clearBase(const std::string& itemId) const { recordBase(itemId, std::nullopt, std::nullopt); }

void SyncDatabase::setActiveVersion(const std::string& itemId, const std::string& versionId,
                                    std::optional<double> size) const {
  write([&](sqlite::Connection& c) {
    // COALESCE keeps the stored size when size is absent. A size of 2048 replaces the stored
    // value, while nullopt leaves it as it was.
    c.run("UPDATE items SET active_version_id = ?, size = COALESCE(?, size) WHERE id = ?", versionId, size, itemId);
  });
}

}  // namespace orvane
