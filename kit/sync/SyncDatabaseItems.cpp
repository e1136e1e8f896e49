// The mirror's items, the per-domain cursor and sync anchor, tombstones, parked change-feed
// events, subtree deletes and the per-domain wipe.

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kit/sync/SyncDatabase.h"

namespace orvane {
namespace {

using sqlite::Connection;
using sqlite::Statement;

using sqlite::ResetOnExit;

using sqlite::WriteScope;

// The local columns, which the service never sends: the upsert settles them against the stored row.
constexpr std::string_view kLocallyPurged = "locally_purged";
constexpr std::string_view kKeptColumns[] = {"base_version_id", "base_content_sha256", "conflict_id"};

// One statement per item, so that no stored row is read first: a new id is inserted; a stored one
// has its service columns replaced (in whatever domain it was) while a local purge lasts as long as
// the item stays trashed and the base version, content digest and conflict badge stay unless the
// item carries new ones.
const std::string& upsertItemSQL() {
  static const std::string sql = [] {
    std::string updates;
    record::forEachField<SyncItem>([&](const auto& f) {
      const std::string_view column = f.key;
      if (column == "id") return;
      if (!updates.empty()) updates += ", ";
      const std::string name(column);
      if (column == kLocallyPurged) {
        updates += name + " = CASE WHEN excluded.trashed_at IS NULL THEN 0 WHEN items." + name +
                   " THEN 1 ELSE excluded." + name + " END";
      } else if (std::find(std::begin(kKeptColumns), std::end(kKeptColumns), column) != std::end(kKeptColumns)) {
        updates += name + " = COALESCE(excluded." + name + ", items." + name + ")";
      } else {
        updates += name + " = excluded." + name;
      }
    });
    return sqlite::insertSQL<SyncItem>("items") + " ON CONFLICT (id) DO UPDATE SET " + updates;
  }();
  return sql;
}

// The bind position of the locally_purged column in upsertItemSQL.
int locallyPurgedParameter() {
  static const int position = [] {
    int index = 0;
    int found = 0;
    record::forEachField<SyncItem>([&](const auto& f) {
      ++index;
      if (f.key == kLocallyPurged) found = index;
    });
    return found;
  }();
  return position;
}

// s is the connection's cached upsertItemSQL statement, looked up once for a whole page.
void writeItem(Statement& s, const SyncItem& item) {
  ResetOnExit done(s);
  sqlite::bindRecord(s, item, 1, sqlite::TextBinding::borrowed);
  // Only a trashed item can be locally purged; a restore clears the mark.
  if (!item.trashedAt) s.bind(locallyPurgedParameter(), false);
  s.run();
}

std::vector<SyncItem> readItems(Connection& c, const std::string& sql, const std::string& domain,
                                const std::string* parent = nullptr) {
  Statement& s = c.cached(sql);
  ResetOnExit done(s);
  s.bind(1, domain);
  if (parent != nullptr) s.bind(2, *parent);
  std::vector<SyncItem> items;
  while (s.step()) items.push_back(sqlite::readRecord<SyncItem>(s));
  return items;
}

std::vector<std::string> readTexts(Connection& c, const std::string& sql, const std::string& domain) {
  Statement& s = c.cached(sql);
  ResetOnExit done(s);
  s.bind(1, domain);
  std::vector<std::string> texts;
  while (s.step()) texts.push_back(s.text(0));
  return texts;
}

// The children of one level, in result order, that the walk has not met yet.
std::vector<std::string> nextLevel(Connection& c, const std::vector<std::string>& level,
                                   std::unordered_set<std::string>& seen) {
  std::vector<std::string> next;
  Connection::forEachChunk(level, [&](const std::vector<std::string>& chunk) {
    Statement s =
        c.prepare("SELECT id FROM items WHERE parent_id IN (" + Connection::placeholders(chunk.size()) + ")");
    for (std::size_t i = 0; i < chunk.size(); ++i) s.bind(static_cast<int>(i + 1), chunk[i]);
    while (s.step()) {
      std::string id = s.text(0);
      if (seen.insert(id).second) next.push_back(std::move(id));
    }
  });
  return next;
}

std::optional<CursorRow> storedCursor(Connection& c, const std::string& domain) {
  Statement& s = c.cached("SELECT * FROM cursors WHERE domain_id = ?");
  ResetOnExit done(s);
  s.bind(1, domain);
  if (!s.step()) return std::nullopt;
  return sqlite::readRecord<CursorRow>(s);
}

}  // namespace

// ---- items ----

void SyncDatabase::upsert(const std::vector<SyncItem>& items) const {
  write(
      [&](Connection& c) {
        Statement& s = c.cached(upsertItemSQL());
        for (const SyncItem& item : items) writeItem(s, item);
      },
      items.size() <= 1 ? WriteScope::oneStatement : WriteScope::severalStatements);
}

void SyncDatabase::upsert(const SyncItem& item) const {
  write([&](Connection& c) { writeItem(c.cached(upsertItemSQL()), item); }, WriteScope::oneStatement);
}

std::optional<SyncItem> SyncDatabase::item(const std::string& id) const {
  return read([&](Connection& c) -> std::optional<SyncItem> {
    Statement& s = c.cached("SELECT * FROM items WHERE id = ?");
    ResetOnExit done(s);
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return sqlite::readRecord<SyncItem>(s);
  });
}

bool SyncDatabase::containsItem(const std::string& id) const {
  return read([&](Connection& c) {
    Statement& s = c.cached("SELECT 1 FROM items WHERE id = ?");
    ResetOnExit done(s);
    s.bind(1, id);
    return s.step();
  });
}

std::vector<SyncItem> SyncDatabase::children(const std::string& of, const std::string& domain) const {
  return read([&](Connection& c) {
    return readItems(c, "SELECT * FROM items WHERE domain_id = ? AND parent_id = ? ORDER BY name", domain, &of);
  });
}

std::vector<SyncItem> SyncDatabase::workspaces(const std::string& domain) const {
  return read([&](Connection& c) {
    // Workspaces are the domain's only rows without a parent, so the parent index finds them
    // without visiting the rest of the domain.
    return readItems(c,
                     "SELECT * FROM items WHERE domain_id = ? AND parent_id IS NULL AND entity = 'workspace' "
                     "ORDER BY name",
                     domain);
  });
}

std::vector<SyncItem> SyncDatabase::allItems(const std::string& domain) const {
  return read([&](Connection& c) { return readItems(c, "SELECT * FROM items WHERE domain_id = ? ORDER BY name", domain); });
}

std::vector<std::string> SyncDatabase::containerItemIds(const std::string& domain) const {
  return read([&](Connection& c) {
    return readTexts(c,
                     "SELECT id FROM items WHERE domain_id = ? AND entity IN ('workspace', 'folder') "
                     "AND trashed_at IS NULL",
                     domain);
  });
}

void SyncDatabase::deleteItems(const std::vector<std::string>& ids) const {
  if (ids.empty()) return;
  write([&](Connection& c) { c.runForIds("DELETE FROM items WHERE id IN", ids); },
        ids.size() <= Connection::chunkSize ? WriteScope::oneStatement : WriteScope::severalStatements);
}

void SyncDatabase::deleteSubtree(const std::string& workspaceId) const {
  write([&](Connection& c) {
    std::vector<std::string> collected{workspaceId};
    std::unordered_set<std::string> seen{workspaceId};
    std::vector<std::string> level{workspaceId};
    // One query per level; the seen set ends a walk whose parent ids loop.
    while (true) {
      std::vector<std::string> next = nextLevel(c, level, seen);
      if (next.empty()) break;
      collected.insert(collected.end(), next.begin(), next.end());
      level = std::move(next);
    }
    c.runForIds("DELETE FROM items WHERE id IN", collected);
    c.runForIds("DELETE FROM parked_events WHERE entity_id IN", collected);
    c.runForIds("DELETE FROM parked_events WHERE missing_parent_id IN", collected);
  });
}

// ---- cursor, content generation and sync anchor ----

void SyncDatabase::setCursor(const std::string& domain, const std::string& cursor) const {
  write([&](Connection& c) {
    const std::optional<CursorRow> stored = storedCursor(c, domain);
    const std::int64_t generation = stored ? stored->contentGeneration : 0;
    c.run("INSERT OR REPLACE INTO cursors (domain_id, cursor, bootstrapped_at, content_generation) "
          "VALUES (?, ?, ?, ?)",
          domain, cursor, now(), generation);
  });
}

std::optional<std::string> SyncDatabase::cursor(const std::string& domain) const {
  return read([&](Connection& c) -> std::optional<std::string> {
    auto stored = storedCursor(c, domain);
    if (!stored) return std::nullopt;
    return stored->cursor;
  });
}

void SyncDatabase::bumpContentGeneration(const std::string& domain) const {
  write(
      [&](Connection& c) {
        c.run("UPDATE cursors SET content_generation = content_generation + 1 WHERE domain_id = ?", domain);
      },
      WriteScope::oneStatement);
}

std::optional<std::string> SyncDatabase::syncAnchorValue(const std::string& domain) const {
  return read([&](Connection& c) -> std::optional<std::string> {
    auto stored = storedCursor(c, domain);
    if (!stored) return std::nullopt;
    return stored->cursor + "#" + std::to_string(stored->contentGeneration);
  });
}

// ---- tombstones and parked events ----

void SyncDatabase::rememberTombstone(const std::string& domain, const std::string& entityId) const {
  write(
      [&](Connection& c) {
        c.run("INSERT OR REPLACE INTO tombstones (domain_id, entity_id, deleted_at) VALUES (?, ?, ?)", domain,
              entityId, now());
      },
      WriteScope::oneStatement);
}

bool SyncDatabase::isTombstoned(const std::string& domain, const std::string& entityId) const {
  return read([&](Connection& c) {
    Statement& s = c.cached("SELECT COUNT(*) FROM tombstones WHERE domain_id = ? AND entity_id = ?");
    ResetOnExit done(s);
    s.bindAll(domain, entityId);
    return s.step() && s.int64(0) > 0;
  });
}

std::vector<std::string> SyncDatabase::tombstonedIds(const std::string& domain) const {
  return read([&](Connection& c) { return readTexts(c, "SELECT entity_id FROM tombstones WHERE domain_id = ?", domain); });
}

void SyncDatabase::park(const std::string& eventJson, const std::string& missingParent, const std::string& entityId,
                        const std::string& domain) const {
  // entity_id is unique over the whole table: the latest event of an entity replaces any other.
  write(
      [&](Connection& c) {
        c.run("INSERT OR REPLACE INTO parked_events (domain_id, entity_id, missing_parent_id, event_json, parked_at) "
              "VALUES (?, ?, ?, ?, ?)",
              domain, entityId, missingParent, eventJson, now());
      },
      WriteScope::oneStatement);
}

std::vector<std::string> SyncDatabase::takeParked(const std::string& parent, const std::string& domain) const {
  std::vector<std::string> events;
  for (ParkedEventRow& row : takeParkedRows(parent, domain)) events.push_back(std::move(row.eventJson));
  return events;
}

std::vector<ParkedEventRow> SyncDatabase::takeParkedRows(const std::string& parent, const std::string& domain) const {
  // Only this domain's events: another quivel's event must never be replayed into this one.
  return write(
      [&](Connection& c) {
        std::vector<ParkedEventRow> rows;
        {
          Statement& s = c.cached(
              "SELECT * FROM parked_events WHERE missing_parent_id = ? AND domain_id = ? "
              "ORDER BY parked_at, entity_id");
          ResetOnExit done(s);
          s.bindAll(parent, domain);
          while (s.step()) rows.push_back(sqlite::readRecord<ParkedEventRow>(s));
        }
        // Within the transaction nothing can be parked between the read and the delete.
        if (!rows.empty()) c.run("DELETE FROM parked_events WHERE missing_parent_id = ? AND domain_id = ?", parent, domain);
        return rows;
      },
      WriteScope::oneStatement);
}

void SyncDatabase::restoreParked(const std::vector<ParkedEventRow>& rows) const {
  if (rows.empty()) return;
  write([&](Connection& c) {
    // An entity parked again since it was taken keeps that later event.
    static const std::string sql =
        std::string(sqlite::insertSQL<ParkedEventRow>("parked_events")).replace(0, 6, "INSERT OR IGNORE");
    for (const ParkedEventRow& row : rows) {
      Statement& s = c.cached(sql);
      ResetOnExit done(s);
      sqlite::bindRecord(s, row);
      s.run();
    }
  });
}

// ---- domain ----

void SyncDatabase::wipe(const std::string& domain) const {
  static constexpr std::string_view statements[] = {
      "DELETE FROM items WHERE domain_id = ?",
      "DELETE FROM cursors WHERE domain_id = ?",
      "DELETE FROM tombstones WHERE domain_id = ?",
      "DELETE FROM parked_events WHERE domain_id = ?",
      "DELETE FROM op_resume WHERE domain_id = ?",
      "DELETE FROM folder_twin_watches WHERE domain_id = ?",
      "DELETE FROM conflicts WHERE domain_id = ?",
      "DELETE FROM local_write_backs WHERE domain_id = ?",
      "DELETE FROM transfer_draft_items\nWHERE draft_id IN (SELECT id FROM transfer_drafts WHERE domain_id = ?)",
      "DELETE FROM transfer_drafts WHERE domain_id = ?",
      "DELETE FROM domains WHERE id = ?",
  };
  const std::vector<std::string> draftIds = write([&](Connection& c) {
    std::vector<std::string> ids = readTexts(c, "SELECT id FROM transfer_drafts WHERE domain_id = ? AND password IS NOT NULL", domain);
    for (std::string_view sql : statements) c.run(sql, domain);
    return ids;
  });
  forgetDraftPasswords(draftIds);
}

void SyncDatabase::wipeMirror(const std::string& domain) const {
  static constexpr std::string_view statements[] = {
      "DELETE FROM items WHERE domain_id = ?",
      "DELETE FROM cursors WHERE domain_id = ?",
      "DELETE FROM tombstones WHERE domain_id = ?",
      "DELETE FROM parked_events WHERE domain_id = ?",
  };
  write([&](Connection& c) {
    for (std::string_view sql : statements) c.run(sql, domain);
  });
}

}  // namespace orvane
