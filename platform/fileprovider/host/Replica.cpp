#include "platform/fileprovider/host/Replica.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fileprovider/host/ReplicaError.h"
#include "platform/fileprovider/host/ReplicaRows.h"

namespace orvane::fileprovider::host {
namespace {

constexpr auto busyTimeout = std::chrono::seconds(5);
// Deeper than any real tree; stops a walk that a broken parent chain would make endless.
constexpr int maxDepth = 4096;

// A commit reaches the log without waiting for the disk, so each call the kernel sends is
// answered at local speed and survives a crash of this program; makeDurable() is the caller's
// fsync. Checkpoints still sync, so the database is never left torn.
void prepareConnection(sqlite::Connection& c) {
  c.execute("PRAGMA journal_mode = WAL");
  c.execute("PRAGMA synchronous = NORMAL");
}

std::unique_ptr<sqlite::Database> openDatabase(const std::filesystem::path& file,
                                               std::chrono::system_clock::time_point now) {
  std::filesystem::create_directories(file.parent_path());
  sqlite::OpenOptions options;
  options.busyTimeout = busyTimeout;
  options.prepare = prepareConnection;
  sqlite::Connection writer = sqlite::Connection::open(file, options);
  sqlite::migrate(writer, rows::migrations(now));
  // Reads get their own connection, opened once the file is in WAL mode and up to date.
  sqlite::OpenOptions readOptions;
  readOptions.busyTimeout = busyTimeout;
  readOptions.readOnly = true;
  return std::make_unique<sqlite::Database>(std::move(writer), sqlite::Connection::open(file, readOptions));
}

}  // namespace

Replica::Replica(const std::filesystem::path& databaseFile, std::filesystem::path stagingFolder, WallClock clock)
    : stagingFolder_(std::move(stagingFolder)),
      clock_(std::move(clock)),
      logFile_(databaseFile.string() + "-wal"),
      database_(openDatabase(databaseFile, clock_())) {}

Replica::~Replica() = default;

void Replica::together(const std::function<void()>& body) {
  database_->batch(body);
}

void Replica::makeDurable() const {
  const int fd = ::open(logFile_.c_str(), O_RDONLY | O_CLOEXEC);
  // No log: everything is in the database file, which each checkpoint has synced.
  if (fd < 0 && errno == ENOENT) return;
  if (fd < 0) throw ReplicaError::notDurable(errno, logFile_.string());
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0) throw ReplicaError::notDurable(error, logFile_.string());
}

std::optional<ReplicaItem> Replica::item(Inode inode) const {
  return database_->read([&](sqlite::Connection& c) { return rows::findItem(c, inode); });
}

std::optional<ReplicaItem> Replica::child(Inode parent, std::string_view name) const {
  return database_->read([&](sqlite::Connection& c) -> std::optional<ReplicaItem> {
    auto& s = c.cached("SELECT " + std::string(rows::itemColumns) +
                       " FROM items WHERE parent_inode = ? AND filename = ? AND trashed = 0 ORDER BY inode LIMIT 1");
    sqlite::ResetOnExit reset(s);
    s.bind(1, static_cast<std::int64_t>(parent));
    s.bind(2, name);
    if (!s.step()) return std::nullopt;
    return rows::readItem(s);
  });
}

std::optional<ReplicaItem> Replica::itemAt(const std::filesystem::path& relativePath) const {
  Inode at = rootInode;
  for (const auto& part : relativePath) {
    if (part.empty() || part == ".") continue;
    const auto found = child(at, part.string());
    if (!found) return std::nullopt;
    at = found->inode;
  }
  return item(at);
}

std::vector<ReplicaItem> Replica::children(Inode parent, const std::optional<ListingCursor>& after,
                                          std::size_t limit) const {
  return database_->read([&](sqlite::Connection& c) {
    // The row-value comparison walks the partial index from the cursor on, so a late page costs
    // what the first one does.
    auto& s = c.cached("SELECT " + std::string(rows::itemColumns) +
                       " FROM items WHERE parent_inode = ?1 AND trashed = 0 AND (filename, inode) > (?2, ?3)"
                       " ORDER BY filename, inode LIMIT ?4");
    sqlite::ResetOnExit reset(s);
    s.bind(1, static_cast<std::int64_t>(parent));
    // An empty view of no data would bind NULL, which no name is greater than.
    s.bind(2, after ? std::string_view(after->filename) : std::string_view(""));
    // Before every inode, so the empty name itself is not skipped on the first page.
    s.bind(3, after ? static_cast<std::int64_t>(after->inode) : std::int64_t{-1});
    s.bind(4, static_cast<std::int64_t>(limit));
    std::vector<ReplicaItem> out;
    while (s.step()) out.push_back(rows::readItem(s));
    return out;
  });
}

std::optional<std::filesystem::path> Replica::path(Inode inode) const {
  return database_->read([&](sqlite::Connection& c) -> std::optional<std::filesystem::path> {
    auto& s = c.cached(
        "WITH RECURSIVE up (inode, parent_inode, filename, trashed, depth) AS ("
        " SELECT inode, parent_inode, filename, trashed, 0 FROM items WHERE inode = ?1"
        " UNION ALL"
        " SELECT i.inode, i.parent_inode, i.filename, i.trashed, up.depth + 1 FROM items i"
        " JOIN up ON i.inode = up.parent_inode WHERE up.inode != ?2 AND up.depth < ?3)"
        " SELECT inode, filename, trashed FROM up ORDER BY depth DESC");
    sqlite::ResetOnExit reset(s);
    s.bind(1, static_cast<std::int64_t>(inode));
    s.bind(2, static_cast<std::int64_t>(rootInode));
    s.bind(3, maxDepth);
    std::filesystem::path out;
    bool first = true;
    while (s.step()) {
      if (first && static_cast<Inode>(s.int64(0)) != rootInode) return std::nullopt;  // cut off from the root
      if (s.int64(2) != 0) return std::nullopt;
      if (!first) out /= s.text(1);
      first = false;
    }
    if (first) return std::nullopt;  // no such item
    return out;
  });
}

std::optional<Inode> Replica::inodeOf(const ItemIdentifier& identifier) const {
  return database_->read([&](sqlite::Connection& c) -> std::optional<Inode> {
    auto& s = c.cached("SELECT inode FROM inodes WHERE identifier = ?");
    sqlite::ResetOnExit reset(s);
    s.bind(1, identifier);
    if (!s.step()) return std::nullopt;
    return static_cast<Inode>(s.int64(0));
  });
}

Inode Replica::assignInode(const ItemIdentifier& identifier) {
  return database_->write([&](sqlite::Connection& c) { return assignInode(c, identifier); });
}

Inode Replica::assignInode(sqlite::Connection& c, const ItemIdentifier& identifier) {
  auto& insert = c.cached("INSERT OR IGNORE INTO inodes (identifier) VALUES (?)");
  {
    sqlite::ResetOnExit reset(insert);
    insert.bind(1, identifier);
    insert.run();
  }
  auto& s = c.cached("SELECT inode FROM inodes WHERE identifier = ?");
  sqlite::ResetOnExit reset(s);
  s.bind(1, identifier);
  s.step();
  return static_cast<Inode>(s.int64(0));
}

std::optional<SyncAnchor> Replica::anchor() const {
  return database_->read([&](sqlite::Connection& c) -> std::optional<SyncAnchor> {
    auto& s = c.cached("SELECT value FROM anchor WHERE only = 1");
    sqlite::ResetOnExit reset(s);
    if (!s.step()) return std::nullopt;
    return rows::readBytes(s, 0);
  });
}

void Replica::storeAnchor(sqlite::Connection& c, const std::optional<SyncAnchor>& anchor) {
  if (!anchor) {
    c.run("DELETE FROM anchor");
    return;
  }
  auto& s = c.cached("INSERT OR REPLACE INTO anchor (only, value) VALUES (1, ?)");
  sqlite::ResetOnExit reset(s);
  rows::bindBytes(s, 1, *anchor);
  s.run();
}

}  // namespace orvane::fileprovider::host
