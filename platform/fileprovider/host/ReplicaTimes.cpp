// Times set by the user: kept per inode with the content they were set on, so a file copied in
// with its times (rsync -a, cp -p) shows them until its content changes, here or on the service.

#include "platform/fileprovider/host/Replica.h"
#include "platform/fileprovider/host/ReplicaRows.h"

namespace orvane::fileprovider::host {
namespace {

// Reads three columns starting at from: accessed, modified, then the content version, which stays
// unset when that column is NULL. userTimes() passes 1 to skip its inode column; userTimes(inode)
// passes 0.
UserTimes readUserTimes(const sqlite::Statement& s, int from) {
  UserTimes times;
  times.accessed = rows::readTime(s, from);
  times.modified = rows::readTime(s, from + 1);
  if (!s.isNull(from + 2)) times.contentVersion = rows::readBytes(s, from + 2);
  return times;
}

}  // namespace

// INSERT OR REPLACE swaps out any earlier row for the inode in one statement. Times given without
// a content version store NULL, which settleUserTimes can later fill in.
void Replica::setUserTimes(Inode inode, const UserTimes& times) {
  database_->write(
      [&](sqlite::Connection& c) {
        auto& s = c.cached(
            "INSERT OR REPLACE INTO user_times (inode, accessed, modified, content_version) VALUES (?, ?, ?, ?)");
        // Resets the cached statement on every exit from the lambda, thrown or not, so its next
        // use starts afresh.
        sqlite::ResetOnExit reset(s);
        s.bind(1, static_cast<std::int64_t>(inode));
        s.bind(2, rows::storedTime(times.accessed));
        s.bind(3, rows::storedTime(times.modified));
        if (times.contentVersion) {
          rows::bindBytes(s, 4, *times.contentVersion);
        } else {
          s.bind(4, std::nullopt);
        }
        s.run();
      },
      sqlite::WriteScope::oneStatement);
}

void Replica::dropUserTimes(Inode inode) {
  database_->write(
      [&](sqlite::Connection& c) { c.run("DELETE FROM user_times WHERE inode = ?", static_cast<std::int64_t>(inode)); },
      sqlite::WriteScope::oneStatement);
}

// Only a row whose content version is still NULL takes the given one. A row already tied to a
// version keeps it, and an inode with no row is left without one.
void Replica::settleUserTimes(Inode inode, const Bytes& contentVersion) {
  database_->write(
      [&](sqlite::Connection& c) {
        auto& s = c.cached("UPDATE user_times SET content_version = ? WHERE inode = ? AND content_version IS NULL");
        sqlite::ResetOnExit reset(s);
        rows::bindBytes(s, 1, contentVersion);
        s.bind(2, static_cast<std::int64_t>(inode));
        s.run();
      },
      sqlite::WriteScope::oneStatement);
}

std::map<Inode, UserTimes> Replica::userTimes() const {
  return database_->read([&](sqlite::Connection& c) {
    auto& s = c.cached("SELECT inode, accessed, modified, content_version FROM user_times");
    sqlite::ResetOnExit reset(s);
    std::map<Inode, UserTimes> out;
    while (s.step()) out.emplace(static_cast<Inode>(s.int64(0)), readUserTimes(s, 1));
    return out;
  });
}

std::optional<UserTimes> Replica::userTimes(Inode inode) const {
  return database_->read([&](sqlite::Connection& c) -> std::optional<UserTimes> {
    auto& s = c.cached("SELECT accessed, modified, content_version FROM user_times WHERE inode = ?");
    sqlite::ResetOnExit reset(s);
    s.bind(1, static_cast<std::int64_t>(inode));
    // No row for the inode gives nullopt rather than default times.
    if (!s.step()) return std::nullopt;
    return readUserTimes(s, 0);
  });
}

}  // namespace orvane::fileprovider::host
