// Local rows: what the write path shows in the mount before (or instead of) the service knowing
// it. Each change is one transaction and answers what the kernel must be told.

#include <algorithm>

#include "platform/fileprovider/host/Replica.h"
#include "platform/fileprovider/host/ReplicaError.h"
#include "platform/fileprovider/host/ReplicaRows.h"
#include "platform/fileprovider/host/StagingArea.h"

namespace orvane::fileprovider::host {
namespace {

// This reads the inodes table, which keeps a number's identifier even when the number has no items
// row.
std::optional<ItemIdentifier> identifierAt(sqlite::Connection& c, Inode inode) {
  auto& s = c.cached("SELECT identifier FROM inodes WHERE inode = ?");
  sqlite::ResetOnExit reset(s);
  s.bind(1, static_cast<std::int64_t>(inode));
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

std::optional<Inode> inodeAt(sqlite::Connection& c, const ItemIdentifier& identifier) {
  auto& s = c.cached("SELECT inode FROM inodes WHERE identifier = ?");
  sqlite::ResetOnExit reset(s);
  s.bind(1, identifier);
  if (!s.step()) return std::nullopt;
  return static_cast<Inode>(s.int64(0));
}

// Identifiers are unique in inodes, so the identifier must not belong to another number when this
// runs.
void setIdentifier(sqlite::Connection& c, Inode inode, const ItemIdentifier& identifier) {
  c.run("UPDATE inodes SET identifier = ? WHERE inode = ?", identifier, static_cast<std::int64_t>(inode));
}

// Only the items row goes. The inodes row stays, so the number still belongs to its identifier and
// is never given to another item.
void deleteRow(sqlite::Connection& c, Inode inode) {
  c.run("DELETE FROM items WHERE inode = ?", static_cast<std::int64_t>(inode));
}

// A new row is reported as changed attributes for itself and a changed listing for its parent. A
// parent of 0, the root's parent, adds no listing.
ReplicaChanges shown(Inode inode, Inode parent) {
  ReplicaChanges changes;
  changes.attributesChanged.push_back(inode);
  if (parent != 0) changes.listingsChanged.push_back(parent);
  return changes;
}

}  // namespace

// The inode must already have an identifier in the inodes table. Otherwise the call throws
// unreadableRow and nothing is written. The clock is read before the transaction, and that time
// becomes the empty file's content time.
ReplicaChanges Replica::addLocalFile(Inode inode, const ReplicaItem& folder, const std::string& name) {
  const auto now = clock_();
  return database_->write([&](sqlite::Connection& c) {
    const auto identifier = identifierAt(c, inode);
    if (!identifier) throw ReplicaError::unreadableRow("no identifier for inode " + std::to_string(inode));
    ReplicaItem item;
    item.inode = inode;
    item.identifier = *identifier;
    item.parentIdentifier = folder.identifier;
    item.parentInode = folder.inode;
    item.filename = name;
    item.size = 0;
    item.capabilities = capability::allowsReading | capability::allowsWriting | capability::allowsRenaming |
                        capability::allowsReparenting | capability::allowsDeleting;
    item.contentSeenAt = now;
    rows::writeItem(c, item);
    return shown(inode, folder.inode);
  });
}

// The provisional identifier and its new number are made in the same transaction as the row, so a
// failure leaves neither behind.
std::pair<Inode, ReplicaChanges> Replica::addLocalFolder(const ReplicaItem& folder, const std::string& name) {
  const auto now = clock_();
  return database_->write([&](sqlite::Connection& c) {
    ReplicaItem item;
    item.identifier = provisionalIdentifier();
    item.inode = assignInode(c, item.identifier);
    item.parentIdentifier = folder.identifier;
    item.parentInode = folder.inode;
    item.filename = name;
    item.isFolder = true;
    item.capabilities = capability::allowsReading | capability::allowsAddingSubItems | capability::allowsRenaming |
                        capability::allowsReparenting | capability::allowsDeleting;
    item.contentSeenAt = now;
    rows::writeItem(c, item);
    return std::pair{item.inode, shown(item.inode, folder.inode)};
  });
}

std::optional<ItemIdentifier> Replica::identifierOf(Inode inode) const {
  return database_->read([&](sqlite::Connection& c) { return identifierAt(c, inode); });
}

ReplicaChanges Replica::moveLocally(Inode inode, const ReplicaItem& folder, const std::string& name) {
  return database_->write([&](sqlite::Connection& c) {
    auto item = rows::findItem(c, inode);
    // A missing item, or a move to the name and folder it already has, reports nothing and writes
    // nothing.
    if (!item || (item->parentInode == folder.inode && item->filename == name)) return ReplicaChanges{};
    ReplicaChanges changes;
    changes.namesGone.push_back(Entry{item->parentInode, item->filename});
    changes.listingsChanged = {item->parentInode};
    // Both folders change listing only when the parent differs. The list is sorted as
    // ReplicaChanges requires: a move from folder 7 to folder 3 gives {3, 7}.
    if (folder.inode != item->parentInode) changes.listingsChanged.push_back(folder.inode);
    std::sort(changes.listingsChanged.begin(), changes.listingsChanged.end());
    item->parentInode = folder.inode;
    item->parentIdentifier = folder.identifier;
    item->filename = name;
    rows::writeItem(c, *item);
    return changes;
  });
}

// A trashed item was never shown in the mount, so removing it deletes the row but reports nothing.
ReplicaChanges Replica::removeLocally(Inode inode) {
  return database_->write([&](sqlite::Connection& c) {
    const auto item = rows::findItem(c, inode);
    if (!item) return ReplicaChanges{};
    deleteRow(c, inode);
    ReplicaChanges changes;
    if (!item->trashed) {
      changes.deleted.push_back(Deletion{item->parentInode, inode, item->filename});
      changes.listingsChanged.push_back(item->parentInode);
    }
    return changes;
  });
}

// This binds the identifier to the inode. If the identifier already had another number, that
// number first gets a provisional identifier. With keepFormer its row stays under that identifier;
// otherwise the row is deleted and reported unless it was trashed. The identifier's item then
// moves onto the inode. An identifier that is already on the inode changes nothing.
ReplicaChanges Replica::rebind(const ItemIdentifier& identifier, Inode inode, bool keepFormer) {
  return database_->write([&](sqlite::Connection& c) {
    const std::optional<Inode> former = inodeAt(c, identifier);
    if (former == inode) return ReplicaChanges{};
    ReplicaChanges changes;
    std::optional<ReplicaItem> moved = former ? rows::findItem(c, *former) : std::nullopt;
    const std::optional<ReplicaItem> there = rows::findItem(c, inode);
    // The identifier's old number goes first: identifiers are unique in both tables.
    if (former) {
      // The number must give up the identifier before the inode takes it, because identifiers are
      // unique in both the inodes table and the items table.
      const ItemIdentifier stand = provisionalIdentifier();
      setIdentifier(c, *former, stand);
      if (moved && keepFormer) {
        ReplicaItem kept = *moved;
        kept.identifier = stand;
        rows::writeItem(c, kept);
        changes.attributesChanged.push_back(*former);
      } else if (moved) {
        deleteRow(c, *former);
        if (!moved->trashed) {
          changes.deleted.push_back(Deletion{moved->parentInode, *former, moved->filename});
          changes.listingsChanged.push_back(moved->parentInode);
        }
      }
    }
    // At this point the former number's row holds the provisional identifier or is gone, so
    // neither table still holds this identifier elsewhere.
    setIdentifier(c, inode, identifier);
    if (moved) {
      moved->inode = inode;
      // The moved item keeps its own versions and metadata, but takes the parent, name and trashed
      // state of the row already at the inode, so the inode stays where the mount shows it.
      if (there) {
        moved->parentInode = there->parentInode;
        moved->parentIdentifier = there->parentIdentifier;
        moved->filename = there->filename;
        moved->trashed = there->trashed;
      }
      rows::writeItem(c, *moved);
    } else if (there) {
      // The identifier has no item yet: the row shows as it was until an answer about it comes.
      ReplicaItem renamed = *there;
      renamed.identifier = identifier;
      rows::writeItem(c, renamed);
    }
    // The inode is always reported. Sorting puts it in order with a former number kept under a
    // provisional identifier.
    changes.attributesChanged.push_back(inode);
    std::sort(changes.attributesChanged.begin(), changes.attributesChanged.end());
    return changes;
  });
}

}  // namespace orvane::fileprovider::host
