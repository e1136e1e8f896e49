// The namespace journal: one row per folder creation, move or deletion made in the mount and not
// yet answered by the service. A row is written before the kernel's call is answered, so after a
// crash the journal names every change that still has to be sent.

#include "platform/fileprovider/host/Replica.h"
#include "platform/fileprovider/host/ReplicaError.h"
#include "platform/fileprovider/host/ReplicaRows.h"

namespace orvane::fileprovider::host {
namespace {

// remove is stored as "delete", one of the four names the table's CHECK allows. folder falls to
// the final return, as does any value outside the enum.
std::string_view namespaceKindName(NamespaceKind kind) {
  switch (kind) {
    case NamespaceKind::move: return "move";
    case NamespaceKind::retype: return "retype";
    case NamespaceKind::remove: return "delete";
    case NamespaceKind::folder: break;
  }
  return "folder";
}

// Any text other than the three names reads back as folder.
NamespaceKind namespaceKindNamed(const std::string& name) {
  if (name == "move") return NamespaceKind::move;
  if (name == "retype") return NamespaceKind::retype;
  if (name == "delete") return NamespaceKind::remove;
  return NamespaceKind::folder;
}

// Binds every field but the row, from parameter 1 on.
void bindNamespaceOp(sqlite::Statement& s, const NamespaceOp& op) {
  // The parameter order is the column order of both the insert and the update below, with
  // identifier last at 11.
  s.bind(1, namespaceKindName(op.kind));
  s.bind(2, static_cast<std::int64_t>(op.inode));
  s.bind(3, static_cast<std::int64_t>(op.parentInode));
  s.bind(4, op.name);
  s.bind(5, op.renames);
  s.bind(6, op.reparents);
  if (op.baseVersion) {
    rows::bindBytes(s, 7, op.baseVersion->contentVersion);
    rows::bindBytes(s, 8, op.baseVersion->metadataVersion);
  } else {
    s.bind(7, std::nullopt);
    s.bind(8, std::nullopt);
  }
  // Only "sending" and "pending" pass the table's CHECK, so every state other than sending is
  // stored as pending.
  s.bind(9, std::string_view(op.state == StagedState::sending ? "sending" : "pending"));
  s.bind(10, op.attempts);
  s.bind(11, op.identifier);
}

}  // namespace

// AUTOINCREMENT numbers rows in the order they are added, which is the order namespaceOps returns
// them in.
std::int64_t Replica::addNamespaceOp(const NamespaceOp& op) {
  return database_->write([&](sqlite::Connection& c) {
    auto& s = c.cached(
        "INSERT INTO namespace_ops (kind, inode, parent_inode, name, renames, reparents, base_content_version, "
        "base_metadata_version, state, attempts, identifier) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite::ResetOnExit reset(s);
    bindNamespaceOp(s, op);
    s.run();
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(c.raw()));
  });
}

void Replica::updateNamespaceOp(const NamespaceOp& op) {
  database_->write(
      [&](sqlite::Connection& c) {
        auto& s = c.cached(
            "UPDATE namespace_ops SET kind = ?, inode = ?, parent_inode = ?, name = ?, renames = ?, reparents = ?, "
            "base_content_version = ?, base_metadata_version = ?, state = ?, attempts = ?, identifier = ? "
            "WHERE row = ?");
        sqlite::ResetOnExit reset(s);
        bindNamespaceOp(s, op);
        s.bind(12, op.row);
        // The change count is not checked, so an update naming a row already removed changes
        // nothing and raises nothing.
        s.run();
      },
      sqlite::WriteScope::oneStatement);
}

void Replica::removeNamespaceOp(std::int64_t row) {
  database_->write([&](sqlite::Connection& c) { c.run("DELETE FROM namespace_ops WHERE row = ?", row); },
                   sqlite::WriteScope::oneStatement);
}

std::vector<NamespaceOp> Replica::namespaceOps() const {
  return database_->read([&](sqlite::Connection& c) {
    auto& s = c.cached(
        "SELECT row, kind, inode, parent_inode, name, renames, reparents, base_content_version, "
        "base_metadata_version, state, attempts, identifier FROM namespace_ops ORDER BY row");
    sqlite::ResetOnExit reset(s);
    std::vector<NamespaceOp> out;
    while (s.step()) {
      NamespaceOp op;
      op.row = s.int64(0);
      op.kind = namespaceKindNamed(s.text(1));
      op.inode = static_cast<Inode>(s.int64(2));
      op.parentInode = static_cast<Inode>(s.int64(3));
      op.name = s.text(4);
      op.renames = s.int64(5) != 0;
      op.reparents = s.int64(6) != 0;
      // A base version is read only when base_content_version is not null. The two columns are
      // bound together, so the metadata version comes with it.
      if (!s.isNull(7)) op.baseVersion = ItemVersion{rows::readBytes(s, 7), rows::readBytes(s, 8)};
      op.state = s.text(9) == "sending" ? StagedState::sending : StagedState::pending;
      op.attempts = static_cast<int>(s.int64(10));
      // identifier is the one nullable column here, so it is read as optional text.
      op.identifier = s.optionalText(11);
      out.push_back(std::move(op));
    }
    return out;
  });
}

}  // namespace orvane::fileprovider::host
