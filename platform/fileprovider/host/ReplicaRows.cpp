#include "platform/fileprovider/host/ReplicaRows.h"

#include <nlohmann/json.hpp>

#include "platform/fileprovider/host/ReplicaError.h"

namespace orvane::fileprovider::host::rows {
namespace {

// An item's columns after its inode and identifier, as the items table and the held names both
// keep them. Part of two migrations that have shipped: never change it.
constexpr std::string_view kItemColumns =
    " parent_identifier TEXT NOT NULL,"
    " parent_inode INTEGER NOT NULL,"
    " filename TEXT NOT NULL,"
    " is_folder INTEGER NOT NULL,"
    " content_type TEXT,"
    " size INTEGER,"
    " content_version BLOB NOT NULL,"
    " metadata_version BLOB NOT NULL,"
    " capabilities INTEGER NOT NULL,"
    " content_policy INTEGER NOT NULL,"
    " decorations TEXT,"
    " trashed INTEGER NOT NULL,"
    " content_seen_at INTEGER NOT NULL";

void createSchema(sqlite::Connection& c, std::chrono::system_clock::time_point now) {
  // Numbers are given once and never again, so a number the kernel still holds never names
  // another item.
  c.execute(
      "CREATE TABLE inodes ("
      " inode INTEGER PRIMARY KEY AUTOINCREMENT,"
      " identifier TEXT NOT NULL UNIQUE)");
  c.execute(
      "CREATE TABLE items ("
      " inode INTEGER PRIMARY KEY REFERENCES inodes (inode),"
      " identifier TEXT NOT NULL UNIQUE," +
      std::string(kItemColumns) + ")");
  // Lookups and listings by folder and name; trashed items are never listed.
  c.execute("CREATE INDEX items_children ON items (parent_inode, filename, inode) WHERE trashed = 0");
  // Walking down a deleted folder.
  c.execute("CREATE INDEX items_parent ON items (parent_inode)");
  c.execute("CREATE TABLE anchor (only INTEGER PRIMARY KEY CHECK (only = 1), value BLOB NOT NULL)");
  c.execute(
      "CREATE TABLE staged_writes ("
      " row INTEGER PRIMARY KEY AUTOINCREMENT,"
      " inode INTEGER NOT NULL REFERENCES inodes (inode),"
      " identifier TEXT NOT NULL,"
      " provisional INTEGER NOT NULL,"
      " relative_path TEXT NOT NULL,"
      " staging_name TEXT NOT NULL UNIQUE,"
      " base_content_version BLOB,"
      " base_metadata_version BLOB,"
      " state TEXT NOT NULL CHECK (state IN ('pending', 'sending')),"
      " attempts INTEGER NOT NULL,"
      " next_attempt_at INTEGER NOT NULL)");
  c.execute("CREATE INDEX staged_writes_inode ON staged_writes (inode)");

  // The root container is the kernel's root inode. Until the extension describes it, it is a
  // folder that can be read.
  c.run("INSERT INTO inodes (inode, identifier) VALUES (?, ?)", static_cast<std::int64_t>(rootInode),
        std::string(rootContainer));
  ReplicaItem root;
  root.inode = rootInode;
  root.identifier = std::string(rootContainer);
  root.parentIdentifier = std::string(rootContainer);
  root.parentInode = 0;
  root.isFolder = true;
  root.capabilities = capability::allowsReading;
  root.contentSeenAt = now;
  writeItem(c, root);
}

// Items an editor stepped aside (HeldName): the item's columns as the items table has them, so
// the same reader reads both.
void addHeldNames(sqlite::Connection& c) {
  c.execute(
      "CREATE TABLE held_names ("
      " inode INTEGER NOT NULL,"
      " identifier TEXT NOT NULL," +
      std::string(kItemColumns) +
      ","
      " name TEXT PRIMARY KEY,"
      " origin TEXT NOT NULL,"
      " replaced INTEGER NOT NULL)");
}

// Journal rows also record whether a handle still writes them ("open") and whether a crash cut
// such a write short ("interrupted"). A CHECK cannot be altered: the table is made again.
void addOpenWriteStates(sqlite::Connection& c) {
  c.execute(
      "CREATE TABLE staged_writes_next ("
      " row INTEGER PRIMARY KEY AUTOINCREMENT,"
      " inode INTEGER NOT NULL REFERENCES inodes (inode),"
      " identifier TEXT NOT NULL,"
      " provisional INTEGER NOT NULL,"
      " relative_path TEXT NOT NULL,"
      " staging_name TEXT NOT NULL UNIQUE,"
      " base_content_version BLOB,"
      " base_metadata_version BLOB,"
      " state TEXT NOT NULL CHECK (state IN ('pending', 'sending', 'open', 'interrupted')),"
      " attempts INTEGER NOT NULL,"
      " next_attempt_at INTEGER NOT NULL)");
  c.execute("INSERT INTO staged_writes_next SELECT * FROM staged_writes");
  c.execute("DROP TABLE staged_writes");
  c.execute("ALTER TABLE staged_writes_next RENAME TO staged_writes");
  c.execute("CREATE INDEX staged_writes_inode ON staged_writes (inode)");
}

// Namespace changes made here and not yet sent: created folders, moves and deletions, in the
// order they were made.
void addNamespaceJournal(sqlite::Connection& c) {
  c.execute(
      "CREATE TABLE namespace_ops ("
      " row INTEGER PRIMARY KEY AUTOINCREMENT,"
      " kind TEXT NOT NULL CHECK (kind IN ('folder', 'move', 'retype', 'delete')),"
      " inode INTEGER NOT NULL,"
      " identifier TEXT,"
      " parent_inode INTEGER NOT NULL,"
      " name TEXT NOT NULL,"
      " renames INTEGER NOT NULL,"
      " reparents INTEGER NOT NULL,"
      " base_content_version BLOB,"
      " base_metadata_version BLOB,"
      " state TEXT NOT NULL CHECK (state IN ('pending', 'sending')),"
      " attempts INTEGER NOT NULL)");
  c.execute("CREATE INDEX namespace_ops_inode ON namespace_ops (inode)");
  // Times the user set (utimensat): shown while the item's content is the one they were set on;
  // no content version: the staged write's, until its answer names the version.
  c.execute(
      "CREATE TABLE user_times ("
      " inode INTEGER PRIMARY KEY,"
      " accessed INTEGER NOT NULL,"
      " modified INTEGER NOT NULL,"
      " content_version BLOB)");
}

// A write whose name went while it was with the service: whatever it made or changed there is
// deleted once it is answered, also by the host that starts after a crash.
void addWithdrawnWrites(sqlite::Connection& c) {
  c.execute("ALTER TABLE staged_writes ADD COLUMN withdrawn INTEGER NOT NULL DEFAULT 0");
}

}  // namespace

std::vector<sqlite::Migration> migrations(std::chrono::system_clock::time_point now) {
  return {{"replica-1", [now](sqlite::Connection& c) { createSchema(c, now); }},
          {"replica-2", addHeldNames},
          {"replica-3", addOpenWriteStates},
          {"replica-4", addNamespaceJournal},
          {"replica-5", addWithdrawnWrites}};
}

void bindBytes(sqlite::Statement& s, int index, const Bytes& bytes) {
  // A null pointer would bind NULL; an empty version is an empty blob.
  const int rc = bytes.empty() ? sqlite3_bind_zeroblob(s.raw(), index, 0)
                               : sqlite3_bind_blob64(s.raw(), index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) sqlite::throwError(sqlite3_db_handle(s.raw()), rc, "bind");
}

Bytes readBytes(const sqlite::Statement& s, int column) {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.raw(), column));
  const int size = sqlite3_column_bytes(s.raw(), column);
  return data ? Bytes(data, data + size) : Bytes();
}

std::int64_t storedTime(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

std::chrono::system_clock::time_point readTime(const sqlite::Statement& s, int column) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(s.int64(column))));
}

ReplicaItem readItem(const sqlite::Statement& s) {
  ReplicaItem item;
  item.inode = static_cast<Inode>(s.int64(0));
  item.identifier = s.text(1);
  item.parentIdentifier = s.text(2);
  item.parentInode = static_cast<Inode>(s.int64(3));
  item.filename = s.text(4);
  item.isFolder = s.int64(5) != 0;
  item.contentType = s.optionalText(6);
  if (!s.isNull(7)) item.size = static_cast<std::uint64_t>(s.int64(7));
  item.version = ItemVersion{readBytes(s, 8), readBytes(s, 9)};
  item.capabilities = ItemCapabilities(static_cast<std::uint64_t>(s.int64(10)));
  item.contentPolicy = static_cast<ContentPolicy>(s.int64(11));
  if (auto text = s.optionalText(12)) {
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_array()) throw ReplicaError::unreadableRow("decorations of inode " + std::to_string(item.inode));
    std::vector<std::string> decorations;
    for (const auto& d : json) {
      if (!d.is_string()) throw ReplicaError::unreadableRow("decorations of inode " + std::to_string(item.inode));
      decorations.push_back(d.get<std::string>());
    }
    item.decorations = std::move(decorations);
  }
  item.trashed = s.int64(13) != 0;
  item.contentSeenAt = readTime(s, 14);
  return item;
}

std::optional<ReplicaItem> findItem(sqlite::Connection& c, Inode inode) {
  auto& s = c.cached("SELECT " + std::string(itemColumns) + " FROM items WHERE inode = ?");
  sqlite::ResetOnExit reset(s);
  s.bind(1, static_cast<std::int64_t>(inode));
  if (!s.step()) return std::nullopt;
  return readItem(s);
}

void writeItem(sqlite::Connection& c, const ReplicaItem& item) {
  auto& s = c.cached("INSERT OR REPLACE INTO items (" + std::string(itemColumns) +
                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite::ResetOnExit reset(s);
  bindItem(s, item);
  s.run();
}

void bindItem(sqlite::Statement& s, const ReplicaItem& item) {
  s.bind(1, static_cast<std::int64_t>(item.inode));
  s.bind(2, item.identifier);
  s.bind(3, item.parentIdentifier);
  s.bind(4, static_cast<std::int64_t>(item.parentInode));
  s.bind(5, item.filename);
  s.bind(6, item.isFolder);
  s.bind(7, item.contentType);
  if (item.size) {
    s.bind(8, static_cast<std::int64_t>(*item.size));
  } else {
    s.bind(8, std::nullopt);
  }
  bindBytes(s, 9, item.version.contentVersion);
  bindBytes(s, 10, item.version.metadataVersion);
  s.bind(11, static_cast<std::int64_t>(item.capabilities.rawValue));
  s.bind(12, static_cast<std::int64_t>(item.contentPolicy));
  if (item.decorations) {
    s.bind(13, nlohmann::json(*item.decorations).dump());
  } else {
    s.bind(13, std::nullopt);
  }
  s.bind(14, item.trashed);
  s.bind(15, storedTime(item.contentSeenAt));
}

}  // namespace orvane::fileprovider::host::rows
