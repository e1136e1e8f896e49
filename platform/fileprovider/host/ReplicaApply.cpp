// Applying enumerations: each one transaction, diffed against the stored rows, so that an
// extension that reports its whole listing on every anchor change costs the kernel nothing for
// the items that did not change.

#include <cmath>
#include <set>
#include <unordered_set>

#include "platform/fileprovider/host/AnswerNames.h"
#include "platform/fileprovider/host/Replica.h"
#include "platform/fileprovider/host/ReplicaRows.h"

namespace orvane::fileprovider::host {

struct Replica::Collector {
  // Items come from the extension's answers, whose names are the service's: see AnswerNames.h.
  bool fromAnswers = false;

  std::set<Entry> namesGone;
  std::set<Deletion> deleted;
  std::set<Inode> attributesChanged;
  std::set<Inode> contentChanged;
  std::set<Inode> listingsChanged;

  void listingChanged(Inode folder) {
    if (folder != 0) listingsChanged.insert(folder);
  }

  ReplicaChanges result() const {
    ReplicaChanges out{{namesGone.begin(), namesGone.end()},
                       {deleted.begin(), deleted.end()},
                       {},
                       {contentChanged.begin(), contentChanged.end()},
                       {listingsChanged.begin(), listingsChanged.end()}};
    for (Inode inode : attributesChanged) {
      if (!contentChanged.contains(inode)) out.attributesChanged.push_back(inode);
    }
    return out;
  }
};

namespace {

bool isRoot(const ItemIdentifier& identifier) { return identifier == rootContainer; }

// Whether another item the folder lists shows under the name.
bool applyNameTaken(sqlite::Connection& c, Inode folder, const std::string& name, Inode inode) {
  auto& s = c.cached(
      "SELECT 1 FROM items WHERE parent_inode = ? AND filename = ? AND trashed = 0 AND inode != ? LIMIT 1");
  sqlite::ResetOnExit reset(s);
  s.bind(1, static_cast<std::int64_t>(folder));
  s.bind(2, name);
  s.bind(3, static_cast<std::int64_t>(inode));
  return s.step();
}

std::optional<std::uint64_t> sizeOf(const std::optional<double>& documentSize) {
  if (!documentSize || !std::isfinite(*documentSize) || *documentSize < 0) return std::nullopt;
  return static_cast<std::uint64_t>(std::llround(*documentSize));
}

// Whether stat shows something else.
bool attributesDiffer(const ReplicaItem& a, const ReplicaItem& b) {
  return a.isFolder != b.isFolder || a.size != b.size || a.capabilities != b.capabilities ||
         a.contentType != b.contentType || a.version.metadataVersion != b.version.metadataVersion;
}

void diff(const std::optional<ReplicaItem>& old, const ReplicaItem& now, auto& changes) {
  const bool shownBefore = old && !old->trashed;
  const bool shownNow = !now.trashed;
  if (shownBefore && !shownNow) {
    changes.deleted.insert(Deletion{old->parentInode, old->inode, old->filename});
    changes.listingChanged(old->parentInode);
    return;
  }
  if (!shownBefore) {
    if (shownNow) changes.listingChanged(now.parentInode);
    return;
  }
  if (!shownNow) return;  // changes inside the trash show nowhere
  if (old->parentInode != now.parentInode || old->filename != now.filename) {
    changes.namesGone.insert(Entry{old->parentInode, old->filename});
    changes.listingChanged(old->parentInode);
    changes.listingChanged(now.parentInode);
  }
  if (old->version.contentVersion != now.version.contentVersion) {
    changes.contentChanged.insert(now.inode);
  } else if (attributesDiffer(*old, now)) {
    changes.attributesChanged.insert(now.inode);
  }
}

}  // namespace

namespace {

// The kind of the last namespace change journalled for the inode and not yet answered.
std::optional<std::string> pendingNamespaceChange(sqlite::Connection& c, Inode inode) {
  auto& s = c.cached("SELECT kind FROM namespace_ops WHERE inode = ? AND kind != 'folder' ORDER BY row DESC LIMIT 1");
  sqlite::ResetOnExit reset(s);
  s.bind(1, static_cast<std::int64_t>(inode));
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

// Whether an editor stepped the item aside under a name the service never hears of (HeldName),
// with no new document under its old name yet.
bool heldAside(sqlite::Connection& c, Inode inode) {
  auto& s = c.cached("SELECT 1 FROM held_names WHERE inode = ? AND replaced = 0 LIMIT 1");
  sqlite::ResetOnExit reset(s);
  s.bind(1, static_cast<std::int64_t>(inode));
  return s.step();
}

// Whether a deletion in the journal names the item, which no row shows, by its identifier alone
// (of no inode: found through the inode index, so a listing pays next to nothing for it).
bool deletionJournalled(sqlite::Connection& c, const ItemIdentifier& identifier) {
  auto& s = c.cached(
      "SELECT 1 FROM namespace_ops WHERE inode = 0 AND kind = 'delete' AND identifier = ?1"
      " AND NOT EXISTS (SELECT 1 FROM items WHERE identifier = ?1) LIMIT 1");
  sqlite::ResetOnExit reset(s);
  s.bind(1, identifier);
  return s.step();
}

}  // namespace

void Replica::setLeaving(const ItemIdentifier& identifier, bool leaving) {
  std::lock_guard lock(leavingMutex_);
  if (leaving) {
    leaving_.insert(identifier);
  } else {
    leaving_.erase(identifier);
  }
}

Inode Replica::upsert(sqlite::Connection& c, const ItemProperties& p, std::chrono::system_clock::time_point now,
                      Collector& changes) {
  // Being deleted by the journal with no row of its own: the service still lists it until then.
  {
    std::lock_guard lock(leavingMutex_);
    if (leaving_.contains(p.itemIdentifier)) return 0;
  }
  if (deletionJournalled(c, p.itemIdentifier)) return 0;
  ReplicaItem item;
  item.inode = assignInode(c, p.itemIdentifier);
  item.identifier = p.itemIdentifier;
  // The root container names itself as its parent; it sits under nothing.
  item.parentIdentifier = isRoot(p.itemIdentifier) ? std::string(rootContainer) : p.parentItemIdentifier;
  item.parentInode = isRoot(p.itemIdentifier) ? 0 : assignInode(c, p.parentItemIdentifier);
  item.filename = isRoot(p.itemIdentifier) ? std::string() : p.filename;
  item.isFolder = isRoot(p.itemIdentifier) || (p.contentType && p.contentType->kind() == ContentType::Kind::folder);
  if (p.contentType) item.contentType = p.contentType->identifier();
  item.size = item.isFolder ? std::nullopt : sizeOf(p.documentSize);
  item.version = p.itemVersion;
  item.capabilities = p.capabilities;
  item.contentPolicy = p.contentPolicy;
  item.decorations = p.decorations;
  item.trashed = p.parentItemIdentifier == trashContainer;

  // A name change made here and not yet answered stays what the mount shows, whatever name the
  // answer gives; an item removed here stays removed. So does an editor's backup name: it is
  // never sent, and an answer to a change made before it names the item as the service has it.
  bool namedHere = false;
  const auto pending = pendingNamespaceChange(c, item.inode);
  if (pending && *pending == "delete") return item.inode;
  if (pending || heldAside(c, item.inode)) {
    if (const auto local = rows::findItem(c, item.inode)) {
      item.parentIdentifier = local->parentIdentifier;
      item.parentInode = local->parentInode;
      item.filename = local->filename;
      item.trashed = local->trashed;
      namedHere = true;
    }
  }

  const auto old = rows::findItem(c, item.inode);
  if (changes.fromAnswers && !isRoot(p.itemIdentifier) && !namedHere) {
    const bool sameFolder = old && !old->trashed && old->parentInode == item.parentInode;
    const auto taken = [&](const std::string& name) { return applyNameTaken(c, item.parentInode, name, item.inode); };
    item.filename =
        answeredName(p.filename, sameFolder ? std::string_view(old->filename) : std::string_view(), taken);
  }
  const bool sameContent = old && old->version.contentVersion == item.version.contentVersion;
  item.contentSeenAt = sameContent ? old->contentSeenAt : now;
  if (old && *old == item) return item.inode;
  diff(old, item, changes);
  rows::writeItem(c, item);
  return item.inode;
}

void Replica::remove(sqlite::Connection& c, const ReplicaItem& item, Collector& changes) {
  if (!item.trashed) {
    changes.deleted.insert(Deletion{item.parentInode, item.inode, item.filename});
    changes.listingChanged(item.parentInode);
  }
  c.run("DELETE FROM items WHERE inode = ?", static_cast<std::int64_t>(item.inode));
}

ReplicaChanges Replica::replaceWorkingSet(const std::vector<ItemPtr>& items, const std::optional<SyncAnchor>& anchor) {
  const auto now = clock_();
  return database_->write([&](sqlite::Connection& c) {
    Collector changes;
    std::unordered_set<Inode> seen{rootInode};
    for (const auto& item : items) {
      seen.insert(upsert(c, ItemProperties::of(*item), now, changes));
    }
    std::vector<ReplicaItem> unseen;
    {
      // Rows of the mount's own stay: the service cannot list what it has not been sent yet.
      auto& s = c.cached("SELECT " + std::string(rows::itemColumns) +
                         " FROM items WHERE identifier NOT GLOB ? AND inode NOT IN (SELECT inode FROM staged_writes)");
      sqlite::ResetOnExit reset(s);
      s.bind(1, std::string(localIdentifierPrefix) + "*");
      while (s.step()) {
        if (!seen.contains(static_cast<Inode>(s.int64(0)))) unseen.push_back(rows::readItem(s));
      }
    }
    for (const auto& item : unseen) remove(c, item, changes);
    storeAnchor(c, anchor);
    return changes.result();
  });
}

ReplicaChanges Replica::applyChanges(const std::vector<ItemPtr>& updated, const std::vector<ItemIdentifier>& deleted,
                                     const SyncAnchor& anchor) {
  const auto now = clock_();
  return database_->write([&](sqlite::Connection& c) {
    Collector changes;
    applyOn(c, updated, deleted, now, changes);
    storeAnchor(c, anchor);
    return changes.result();
  });
}

ReplicaChanges Replica::applyAnswers(const std::vector<ItemPtr>& updated, const std::vector<ItemIdentifier>& deleted) {
  const auto now = clock_();
  return database_->write([&](sqlite::Connection& c) {
    Collector changes;
    changes.fromAnswers = true;
    applyOn(c, updated, deleted, now, changes);
    return changes.result();
  });
}

void Replica::applyOn(sqlite::Connection& c, const std::vector<ItemPtr>& updated,
                      const std::vector<ItemIdentifier>& deleted, std::chrono::system_clock::time_point now,
                      Collector& changes) {
  std::unordered_set<ItemIdentifier> kept;
  for (const auto& item : updated) {
    auto p = ItemProperties::of(*item);
    kept.insert(p.itemIdentifier);
    upsert(c, p, now, changes);
  }
  // Updates first, so that a child moved out of a folder deleted in the same batch is no
  // longer under it.
  auto& below = c.cached(
      "WITH RECURSIVE down (inode) AS (SELECT ?1 UNION"
      " SELECT i.inode FROM items i JOIN down ON i.parent_inode = down.inode)"
      " SELECT " + std::string(rows::itemColumns) + " FROM items WHERE inode IN down AND inode != ?2");
  for (const auto& identifier : deleted) {
    if (kept.contains(identifier) || isRoot(identifier)) continue;
    auto& find = c.cached("SELECT inode FROM items WHERE identifier = ?");
    std::optional<Inode> inode;
    {
      sqlite::ResetOnExit reset(find);
      find.bind(1, identifier);
      if (find.step()) inode = static_cast<Inode>(find.int64(0));
    }
    if (!inode) continue;
    std::vector<ReplicaItem> gone;
    {
      sqlite::ResetOnExit reset(below);
      below.bind(1, static_cast<std::int64_t>(*inode));
      below.bind(2, static_cast<std::int64_t>(rootInode));
      while (below.step()) gone.push_back(rows::readItem(below));
    }
    for (const auto& item : gone) {
      if (item.inode == *inode || !kept.contains(item.identifier)) remove(c, item, changes);
    }
  }
}

}  // namespace orvane::fileprovider::host
