// The staging journal: one row per local write kept in the staging folder until the extension
// has it. A row is written before the write's call returns, so after a crash the journal names
// every file that still has to be sent (or rescued when the domain goes).

#include "platform/fileprovider/host/Replica.h"
#include "platform/fileprovider/host/ReplicaError.h"
#include "platform/fileprovider/host/ReplicaRows.h"

namespace orvane::fileprovider::host {
namespace {

// These are the columns in the order readWrite reads them by index: row is 0 and withdrawn is 11.
constexpr std::string_view journalColumns =
    "row, inode, identifier, provisional, relative_path, staging_name, base_content_version, "
    "base_metadata_version, state, attempts, next_attempt_at, withdrawn";

// This is the text kept in the state column. pending has no return of its own, so it falls to the
// final return, as does any value outside the four named ones.
std::string_view journalStateName(StagedState state) {
  switch (state) {
    case StagedState::sending: return "sending";
    case StagedState::open: return "open";
    case StagedState::interrupted: return "interrupted";
    case StagedState::pending: break;
  }
  return "pending";
}

// Any text other than the three names reads back as pending, so an unexpected stored value never
// fails a read.
StagedState journalStateNamed(const std::string& name) {
  if (name == "sending") return StagedState::sending;
  if (name == "open") return StagedState::open;
  if (name == "interrupted") return StagedState::interrupted;
  return StagedState::pending;
}

// The statement must select journalColumns in their order.
StagedWrite readWrite(const sqlite::Statement& s) {
  StagedWrite w;
  w.row = s.int64(0);
  w.inode = static_cast<Inode>(s.int64(1));
  w.identifier = s.text(2);
  w.provisional = s.int64(3) != 0;
  w.relativePath = s.text(4);
  w.stagingName = s.text(5);
  // bindWrite writes both base version columns or neither, so a null content version alone decides
  // that the write had no base version.
  if (!s.isNull(6)) w.baseVersion = ItemVersion{rows::readBytes(s, 6), rows::readBytes(s, 7)};
  w.state = journalStateNamed(s.text(8));
  w.attempts = static_cast<int>(s.int64(9));
  w.nextAttemptAt = rows::readTime(s, 10);
  w.withdrawn = s.int64(11) != 0;
  return w;
}

// Binds every field but the row, from parameter 1 on.
void bindWrite(sqlite::Statement& s, const StagedWrite& w) {
  s.bind(1, static_cast<std::int64_t>(w.inode));
  s.bind(2, w.identifier);
  s.bind(3, w.provisional);
  s.bind(4, w.relativePath.string());
  s.bind(5, w.stagingName);
  if (w.baseVersion) {
    rows::bindBytes(s, 6, w.baseVersion->contentVersion);
    rows::bindBytes(s, 7, w.baseVersion->metadataVersion);
  } else {
    s.bind(6, std::nullopt);
    s.bind(7, std::nullopt);
  }
  s.bind(8, journalStateName(w.state));
  s.bind(9, w.attempts);
  s.bind(10, rows::storedTime(w.nextAttemptAt));
  s.bind(11, w.withdrawn);
}

}  // namespace

// row is left out of the insert, so AUTOINCREMENT gives it a number past every row the table ever
// held. The connection's last insert id returns that number.
std::int64_t Replica::addStagedWrite(const StagedWrite& write) {
  return database_->write([&](sqlite::Connection& c) {
    auto& s = c.cached(
        "INSERT INTO staged_writes (inode, identifier, provisional, relative_path, staging_name, "
        "base_content_version, base_metadata_version, state, attempts, next_attempt_at, withdrawn) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite::ResetOnExit reset(s);
    bindWrite(s, write);
    s.run();
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(c.raw()));
  });
}

void Replica::updateStagedWrite(const StagedWrite& write) {
  database_->write(
      [&](sqlite::Connection& c) {
        auto& s = c.cached(
            "UPDATE staged_writes SET inode = ?, identifier = ?, provisional = ?, relative_path = ?, "
            "staging_name = ?, base_content_version = ?, base_metadata_version = ?, state = ?, attempts = ?, "
            "next_attempt_at = ?, withdrawn = ? WHERE row = ?");
        sqlite::ResetOnExit reset(s);
        bindWrite(s, write);
        s.bind(12, write.row);
        s.run();
        // An update that matched no row means the row is no longer in the journal. It is raised as
        // noSuchStagedWrite, carrying the row it named.
        if (c.changes() == 0) throw ReplicaError::noSuchStagedWrite(write.row);
      },
      sqlite::WriteScope::oneStatement);
}

// Removing a row that is already gone is not an error.
void Replica::removeStagedWrite(std::int64_t row) {
  database_->write([&](sqlite::Connection& c) { c.run("DELETE FROM staged_writes WHERE row = ?", row); },
                   sqlite::WriteScope::oneStatement);
}

// This gives an existing write a row number past every live row and every number ever handed out,
// then records that number as the sequence's last, so the next insert gets the number after it.
// For example, with live rows 3 and 5 and a sequence at 9, row 3 becomes 10 and the next insert
// gets 11. An absent row throws before the sequence is touched.
std::int64_t Replica::moveStagedWriteLast(std::int64_t row) {
  return database_->write([&](sqlite::Connection& c) {
    // Past the rows removed too, so that an answer still due to one of them never names this write.
    auto& last = c.cached(
        "SELECT MAX(IFNULL((SELECT MAX(row) FROM staged_writes), 0), "
        "IFNULL((SELECT seq FROM sqlite_sequence WHERE name = 'staged_writes'), 0))");
    sqlite::ResetOnExit reset(last);
    last.step();
    const std::int64_t moved = last.int64(0) + 1;
    c.run("UPDATE staged_writes SET row = ? WHERE row = ?", moved, row);
    if (c.changes() == 0) throw ReplicaError::noSuchStagedWrite(row);
    c.run("UPDATE sqlite_sequence SET seq = ? WHERE name = 'staged_writes'", moved);
    return moved;
  });
}

std::vector<StagedWrite> Replica::stagedWrites() const {
  return database_->read([&](sqlite::Connection& c) {
    // Writes come due by their next attempt time, and row order breaks ties so the older write
    // goes first.
    auto& s = c.cached("SELECT " + std::string(journalColumns) + " FROM staged_writes ORDER BY next_attempt_at, row");
    sqlite::ResetOnExit reset(s);
    std::vector<StagedWrite> out;
    while (s.step()) out.push_back(readWrite(s));
    return out;
  });
}

// This returns only the inode's highest-numbered row, which is the newest write or the one last
// moved by moveStagedWriteLast.
std::optional<StagedWrite> Replica::stagedWrite(Inode inode) const {
  return database_->read([&](sqlite::Connection& c) -> std::optional<StagedWrite> {
    auto& s = c.cached("SELECT " + std::string(journalColumns) +
                       " FROM staged_writes WHERE inode = ? ORDER BY row DESC LIMIT 1");
    sqlite::ResetOnExit reset(s);
    s.bind(1, static_cast<std::int64_t>(inode));
    if (!s.step()) return std::nullopt;
    return readWrite(s);
  });
}

// Every row is listed whatever its state or withdrawn flag, in row order, with the staging name
// joined onto the staging folder.
std::vector<StagedFile> Replica::pendingStagedFiles() const {
  return database_->read([&](sqlite::Connection& c) {
    auto& s = c.cached("SELECT relative_path, staging_name FROM staged_writes ORDER BY row");
    sqlite::ResetOnExit reset(s);
    std::vector<StagedFile> out;
    while (s.step()) out.push_back(StagedFile{s.text(0), stagingFolder_ / s.text(1)});
    return out;
  });
}

}  // namespace orvane::fileprovider::host
