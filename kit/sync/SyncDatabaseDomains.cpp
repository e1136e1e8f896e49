/*
 * Keeps per-domain state in the sync database: domain rows, a walk up item parent links to the
 * nearest workspace, a log of local write-backs, and a local purge flag on trashed items. Each
 * public method runs its SQL through read or write on a connection. The single-row lookups share
 * readFirst. Write-back rows go in pending; a drain stamps activity_recorded_at, a cutoff check
 * reads occurred_at, and pruning deletes by it. Items marked purged drop out of trashedItems and
 * are listed by locallyPurgedIds.
 */
#include <set>

#include "kit/sync/SyncDatabase.h"

namespace orvane {
namespace {

// Takes at most the first row, so extra matches are ignored.
template <class Row>
std::optional<Row> readFirst(sqlite::Statement& s) {
  std::optional<Row> out;
  if (s.step()) out = sqlite::readRecord<Row>(s);
  // Reset so the cached statement starts fresh for its next bind and step; a missing row leaves
  // out empty.
  s.reset();
  return out;
}

std::optional<DomainRow> fetchDomain(sqlite::Connection& c, const std::string& id) {
  sqlite::Statement& s = c.cached("SELECT * FROM domains WHERE id = ?");
  s.bindAll(id);
  return readFirst<DomainRow>(s);
}

// Items are looked up by id alone: ids are unique across domains.
std::optional<SyncItem> fetchItem(sqlite::Connection& c, const std::string& id) {
  sqlite::Statement& s = c.cached("SELECT * FROM items WHERE id = ?");
  s.bindAll(id);
  return readFirst<SyncItem>(s);
}

}  // namespace

// ---- domains ----

void SyncDatabase::upsertDomain(const std::string& id, const std::string& username, const std::string& name) const {
  write([&](sqlite::Connection& c) {
    // A second call with the same id replaces the whole row, so both username and name take the
    // new values.
    sqlite::Statement& s = c.cached(sqlite::insertOrReplaceSQL<DomainRow>("domains"));
    sqlite::bindRecord(s, DomainRow{id, username, name});
    s.run();
  });
}

std::optional<std::string> SyncDatabase::domainUsername(const std::string& id) const {
  return read([&](sqlite::Connection& c) -> std::optional<std::string> {
    auto row = fetchDomain(c, id);
    if (!row) return std::nullopt;
    return row->username;
  });
}

std::optional<DomainDisplay> SyncDatabase::domainDisplay(const std::string& id) const {
  return read([&](sqlite::Connection& c) -> std::optional<DomainDisplay> {
    auto row = fetchDomain(c, id);
    if (!row) return std::nullopt;
    return DomainDisplay{row->username, row->name};
  });
}

// Climbs from the item up through its parents. For example, a file under a folder under workspace
// W returns W's id, and a workspace passed in returns its own id.
std::optional<std::string> SyncDatabase::workspaceAncestorId(const std::string& of) const {
  return read([&](sqlite::Connection& c) -> std::optional<std::string> {
    // The visited set is the only bound on the walk: a corrupt parent chain ends instead of looping.
    std::set<std::string> visited{of};
    std::string current = of;
    while (true) {
      auto item = fetchItem(c, current);
      // An id with no row, or a parent that was never stored, ends the walk with none.
      if (!item) return std::nullopt;
      if (item->entity == "workspace") return item->id;
      if (!item->parentId) return std::nullopt;
      // visited starts with `of`, so a parent link back to the starting item also ends the walk.
      if (!visited.insert(*item->parentId).second) return std::nullopt;
      current = *item->parentId;
    }
  });
}

// ---- local write-back log ----

void SyncDatabase::recordLocalWriteBack(const std::string& domainId, const std::string& entityId,
                                        const std::string& at) const {
  write([&](sqlite::Connection& c) {
    // Replacing the row also makes it pending again, so a repeated edit is counted again.
    sqlite::Statement& s = c.cached(sqlite::insertOrReplaceSQL<LocalWriteBackRow>("local_write_backs"));
    // The last field, the recorded time, is left empty, which is what makes the row pending for
    // drainPendingLocalWriteBackCount.
    sqlite::bindRecord(s, LocalWriteBackRow{domainId, entityId, at, std::nullopt});
    s.run();
  });
}

int SyncDatabase::drainPendingLocalWriteBackCount(const std::string& domainId, const std::string& at) const {
  // One transaction, so each pending row is counted by exactly one drain.
  return write([&](sqlite::Connection& c) {
    // Only rows still NULL are stamped, so a second drain right after the first finds none and
    // returns 0.
    c.run("UPDATE local_write_backs SET activity_recorded_at = ? WHERE domain_id = ? AND activity_recorded_at IS NULL",
          at, domainId);
    // Number of rows the UPDATE stamped; three pending rows give 3.
    return c.changes();
  });
}

bool SyncDatabase::wasRecentlyWrittenBackLocally(const std::string& entityId, const std::string& domainId,
                                                 const std::string& sinceCutoff) const {
  return read([&](sqlite::Connection& c) {
    sqlite::Statement& s = c.cached("SELECT * FROM local_write_backs WHERE domain_id = ? AND entity_id = ? LIMIT 1");
    s.bindAll(domainId, entityId);
    auto row = readFirst<LocalWriteBackRow>(s);
    // The kit's time texts order by time when compared as text; equal counts as recent.
    return row && row->occurredAt >= sinceCutoff;
  });
}

void SyncDatabase::pruneExpiredLocalWriteBacks(const std::string& domainId, const std::string& olderThan) const {
  write([&](sqlite::Connection& c) {
    // Strict less-than keeps a row stamped exactly at olderThan, matching the recent check that
    // counts equal as recent.
    c.run("DELETE FROM local_write_backs WHERE domain_id = ? AND occurred_at < ?", domainId, olderThan);
  });
}

// ---- trash view ----

void SyncDatabase::markLocallyPurged(const std::string& id) const {
  write([&](sqlite::Connection& c) {
    auto item = fetchItem(c, id);
    // Only an item in the service's trash can be purged locally.
    if (!item || !item->trashedAt) return;
    item->locallyPurged = true;
    // The whole row read above is written back by id, with only locally_purged changed.
    c.updateWholeRow("items", *item, {"id"});
  });
}

std::vector<SyncItem> SyncDatabase::trashedItems(const std::string& domain) const {
  return read([&](sqlite::Connection& c) {
    sqlite::Statement& s = c.cached(
        "SELECT * FROM items WHERE domain_id = ? AND trashed_at IS NOT NULL AND NOT locally_purged ORDER BY name");
    s.bindAll(domain);
    std::vector<SyncItem> out;
    while (s.step()) out.push_back(sqlite::readRecord<SyncItem>(s));
    return out;
  });
}

std::vector<std::string> SyncDatabase::locallyPurgedIds(const std::string& domain) const {
  return read([&](sqlite::Connection& c) {
    // Lists purged ids without checking trashed_at.
    sqlite::Statement& s = c.cached("SELECT id FROM items WHERE domain_id = ? AND locally_purged");
    s.bindAll(domain);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
  });
}

}  // namespace orvane
