// Namespace changes made in the mount (folders made, moves, deletions): journalled before the
// kernel is answered, sent in the background in the order they were made. Folder creations may
// overtake one another; every other change waits for all before it, so a name freed here is free
// on the service before anything takes it, and nothing is deleted with a folder it has left.

#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/ItemSnapshot.h"
#include "platform/fileprovider/host/ErrnoMapping.h"
#include "platform/fileprovider/host/StagingArea.h"
#include "platform/fileprovider/host/WriteBackQueue.h"

namespace orvane::fileprovider::host {
namespace {

// A change the service refuses for another reason than the network is tried this often.
constexpr int namespaceAttempts = 5;

bool namespaceTargetGone(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FileProviderError& e) {
    return e.kind == FileProviderError::Kind::noSuchItem;
  } catch (...) {
    return false;
  }
}

}  // namespace

void WriteBackQueue::journalOp(NamespaceOp op) {
  // A retype's new item has its identifier before the service names it, journalled: a retry after
  // a crash meets the extension's resume row rather than making the item twice.
  if (op.kind == NamespaceKind::retype && !op.identifier) op.identifier = provisionalIdentifier();
  op.row = setup_.replica->addNamespaceOp(op);
  ops_.emplace(op.row, OpEntry{op, setup_.clock->now()});
}

std::pair<Inode, ReplicaChanges> WriteBackQueue::makeFolder(const ReplicaItem& folder, const std::string& name) {
  std::pair<Inode, ReplicaChanges> made;
  {
    std::lock_guard lock(mutex_);
    NamespaceOp op{0, NamespaceKind::folder, 0, folder.inode, name};
    setup_.replica->together([&] {
      made = setup_.replica->addLocalFolder(folder, name);
      op.inode = made.first;
      op.row = setup_.replica->addNamespaceOp(op);
    });
    ops_.emplace(op.row, OpEntry{op, setup_.clock->now()});
  }
  wake();
  return made;
}

void WriteBackQueue::moved(Inode inode, Inode parent, const std::string& name, bool renames, bool reparents,
                           bool retypes, const ItemVersion& version) {
  {
    std::lock_guard lock(mutex_);
    ++folderGeneration_;
    // A folder not created yet is created where it is now, unless the folder it went into is
    // made after it in the journal: its creation waits for what came before it, which may wait
    // for this folder. Then it is made where it was and moved after. So is one whose creation
    // may have reached the service: a lost answer is looked for where the request went. So is
    // one already moved after its creation: that move would take it back where it went then.
    const auto creation = std::find_if(ops_.begin(), ops_.end(), [&](const auto& e) {
      return e.second.op.inode == inode && e.second.op.kind == NamespaceKind::folder && !e.second.inFlight &&
             e.second.op.attempts == 0 && !e.second.mayHaveReached;
    });
    const bool createdHere =
        creation != ops_.end() && std::none_of(ops_.begin(), ops_.end(), [&](const auto& e) {
          return e.first > creation->first &&
                 ((e.second.op.inode == parent && e.second.op.kind == NamespaceKind::folder) ||
                  e.second.op.inode == inode);
        });
    if (createdHere) {
      creation->second.op.parentInode = parent;
      creation->second.op.name = name;
      setup_.replica->updateNamespaceOp(creation->second.op);
    } else {
      NamespaceOp op{0, retypes ? NamespaceKind::retype : NamespaceKind::move, inode, parent, name, renames, reparents,
                     version};
      journalOp(std::move(op));
    }
  }
  wake();
}

void WriteBackQueue::removed(Inode inode, const ItemVersion& version) {
  {
    std::lock_guard lock(mutex_);
    ++folderGeneration_;
    // The user removed the file: its unsent contents go with it. One being sent ends first; the
    // deletion waits for it.
    for (Entry* e : entriesOf(inode)) {
      if (!e->inFlight) dropEntry(*e);
    }
    // Not one whose creation may have reached the service: what it made is found and deleted.
    const bool creationWaits = std::any_of(ops_.begin(), ops_.end(), [&](const auto& e) {
      return e.second.op.inode == inode && e.second.op.kind == NamespaceKind::folder && !e.second.inFlight &&
             e.second.op.attempts == 0 && !e.second.mayHaveReached;
    });
    // A change still in the journal that goes into it needs it made on the service first.
    const bool goneInto = std::any_of(ops_.begin(), ops_.end(), [&](const auto& e) {
      return e.second.op.parentInode == inode && e.second.op.inode != inode &&
             (e.second.op.kind == NamespaceKind::folder || e.second.op.kind == NamespaceKind::move ||
              e.second.op.kind == NamespaceKind::retype);
    });
    if (creationWaits && !goneInto) {
      // Made and removed here: the service never hears of it.
      for (auto it = ops_.begin(); it != ops_.end();) {
        if (it->second.op.inode == inode && !it->second.inFlight) {
          setup_.replica->removeNamespaceOp(it->first);
          it = ops_.erase(it);
        } else {
          ++it;
        }
      }
    } else {
      NamespaceOp op{0, NamespaceKind::remove, inode, 0, "", false, false, version};
      journalOp(std::move(op));
    }
  }
  wake();
}

bool WriteBackQueue::unresolved(Inode inode) const {
  const auto identifier = setup_.replica->identifierOf(inode);
  return !identifier || isLocalIdentifier(*identifier);
}

bool WriteBackQueue::opSendable(const OpEntry& entry, ContinuousClock::Instant now, const Blockers& blocks) const {
  if (entry.inFlight || !entry.due || *entry.due > now || offline_) return false;
  if (entry.waitsForCreation == folderGeneration_) return false;
  const NamespaceOp& op = entry.op;
  for (const auto& [row, other] : ops_) {
    if (row >= op.row) break;
    if (other.op.inode == op.inode || other.op.kind != NamespaceKind::folder || op.kind != NamespaceKind::folder) {
      return false;
    }
  }
  // A write of the item under way ends first: each call starts from the version the one before made.
  if (blocks.writingInodes.contains(op.inode)) return false;
  const bool waits = [&] {
    switch (op.kind) {
      case NamespaceKind::folder: return unresolved(op.parentInode);
      case NamespaceKind::move:
      case NamespaceKind::retype: return unresolved(op.inode) || unresolved(op.parentInode);
      case NamespaceKind::remove:
        // Of what a withdrawn creation made: once the creation's answer names it.
        if (op.inode == 0) return isLocalIdentifier(op.identifier.value_or(ItemIdentifier{}));
        return unresolved(op.inode);
    }
    return true;
  }();
  if (waits) entry.waitsForCreation = folderGeneration_;
  return !waits;
}

WriteBackQueue::OpCall WriteBackQueue::prepareOp(OpEntry& entry) {
  entry.inFlight = true;
  entry.due.reset();
  entry.op.state = StagedState::sending;
  setup_.replica->updateNamespaceOp(entry.op);

  const NamespaceOp& op = entry.op;
  OpCall call;
  call.row = op.row;
  call.kind = op.kind;
  call.inode = op.inode;
  const auto row = setup_.replica->item(op.inode);
  switch (op.kind) {
    case NamespaceKind::folder: {
      const auto parentIdentifier = setup_.replica->identifierOf(op.parentInode);
      const auto identifier = setup_.replica->identifierOf(op.inode);
      if (!parentIdentifier || !identifier) {
        call.error = std::make_exception_ptr(FileProviderError::noSuchItem());
        break;
      }
      call.item.itemIdentifier = *identifier;  // local: a retry after a crash meets the extension's resume row
      call.item.parentItemIdentifier = *parentIdentifier;
      call.item.filename = op.name;
      call.item.contentType = ContentType::folder();
      call.fields = itemField::filename | itemField::parentItemIdentifier;
      break;
    }
    case NamespaceKind::move: {
      // Removed here since: the deletion behind it says what the service must do.
      if (!row) {
        call.nothingToSend = true;
        break;
      }
      call.item = propertiesOf(*row);
      if (row->isFolder) call.item.contentType = ContentType::folder();
      if (auto parentIdentifier = setup_.replica->identifierOf(op.parentInode)) {
        call.item.parentItemIdentifier = *parentIdentifier;
      }
      call.item.filename = op.name;
      if (op.renames) call.fields = call.fields | itemField::filename;
      if (op.reparents) call.fields = call.fields | itemField::parentItemIdentifier;
      call.baseVersion = row->version;
      break;
    }
    case NamespaceKind::retype: {
      // Removed here since: the deletion behind it says what the service must do, unless an
      // attempt may have made the new item. Then the retype goes again (the extension's resume
      // row finds the item made) and the deletion takes the new item.
      const auto identifier = row ? std::optional(row->identifier) : setup_.replica->identifierOf(op.inode);
      if (!identifier || (!row && !entry.mayHaveReached && op.attempts == 0)) {
        call.nothingToSend = true;
        break;
      }
      const auto parentIdentifier = setup_.replica->identifierOf(op.parentInode);
      if (!parentIdentifier) {
        call.error = std::make_exception_ptr(FileProviderError::noSuchItem());
        break;
      }
      call.identifier = *identifier;
      call.baseVersion = row ? row->version : op.baseVersion.value_or(ItemVersion{});
      call.item.itemIdentifier = op.identifier.value_or(provisionalIdentifier());
      call.item.parentItemIdentifier = *parentIdentifier;
      call.item.filename = op.name;
      call.fields = itemField::contents | itemField::filename | itemField::parentItemIdentifier;
      break;
    }
    case NamespaceKind::remove:
      call.identifier = op.identifier ? *op.identifier : setup_.replica->identifierOf(op.inode).value_or(ItemIdentifier{});
      call.baseVersion = op.baseVersion.value_or(ItemVersion{});
      break;
  }
  return call;
}

void WriteBackQueue::issueOp(const OpCall& call) {
  if (call.error || call.nothingToSend) return opFinished(call.row, nullptr, call.error);
  auto self = shared_from_this();
  auto done = [self, row = call.row](ItemPtr item, ItemFields, bool, std::exception_ptr error) {
    self->opFinished(row, item, error);
  };
  switch (call.kind) {
    case NamespaceKind::folder:
      setup_.extension->createItem(std::make_shared<ItemSnapshot>(call.item), call.fields, std::nullopt, {},
                                   std::move(done));
      break;
    case NamespaceKind::move:
      setup_.extension->modifyItem(std::make_shared<ItemSnapshot>(call.item), call.baseVersion, call.fields,
                                   std::nullopt, {}, std::move(done));
      break;
    case NamespaceKind::retype:
      retype(call);
      break;
    case NamespaceKind::remove:
      setup_.extension->deleteItem(call.identifier, call.baseVersion, {},
                                   [self, row = call.row](std::exception_ptr error) {
                                     self->opFinished(row, nullptr, error);
                                   });
      break;
  }
}

void WriteBackQueue::opFinished(std::int64_t row, const ItemPtr& item, const std::exception_ptr& error,
                                const std::optional<ItemVersion>& carried) {
  NamespaceOp op;
  ItemIdentifier identifier;
  std::vector<std::filesystem::path> keptStale;
  bool retried = false;
  bool gaveUp = false;
  try {
    std::lock_guard lock(mutex_);
    auto it = ops_.find(row);
    if (abandoned_ || it == ops_.end()) return;
    ++answering_;
    OpEntry& entry = it->second;
    entry.inFlight = false;
    op = entry.op;
    identifier = op.kind == NamespaceKind::remove && op.identifier
                     ? *op.identifier
                     : setup_.replica->identifierOf(op.inode).value_or(ItemIdentifier{});
    // Gone on the service: a deletion is done, a move or a folder in it has nothing left to do.
    if (error && !namespaceTargetGone(error)) {
      const bool unreachable = isUnreachable(error);
      if (unreachable) offline_ = true;
      entry.op.attempts += 1;
      gaveUp = !unreachable && entry.op.attempts >= namespaceAttempts;
      if (!gaveUp) {
        retried = true;
        entry.due = setup_.clock->now() + (unreachable ? std::chrono::milliseconds(0) : setup_.backoff(entry.op.attempts));
        entry.op.state = StagedState::pending;
        setup_.replica->updateNamespaceOp(entry.op);
      }
    }
    if (!retried) {
      setup_.replica->removeNamespaceOp(row);
      ops_.erase(it);
      // What follows of the item starts from the version this one made, of the new item after a
      // retype.
      if (item) {
        for (auto& [r, other] : ops_) {
          if (other.op.inode != op.inode || other.inFlight || other.op.kind != NamespaceKind::remove) continue;
          other.op.baseVersion = item->itemVersion();
          // A retype made a new item and deleted the old one: a deletion that named the old one
          // is the new one's now.
          if (op.kind == NamespaceKind::retype && other.op.identifier) other.op.identifier = item->itemIdentifier();
          setup_.replica->updateNamespaceOp(other.op);
        }
        // A file stepped aside under a backup name since stands for the item the change left, a
        // new one after a retype: what the backup's name does next goes to that item.
        for (auto& [name, hold] : holds_) {
          if (hold.item.inode != op.inode) continue;
          hold.item.identifier = item->itemIdentifier();
          hold.item.version = item->itemVersion();
          setup_.replica->putHold(hold);
        }
        if (op.kind == NamespaceKind::retype) {
          // An edit begun on another version than the one the new item was made from lost to it,
          // as in a conflict: kept, never sent on top of it. One begun on the new item itself
          // (it showed here before the old one's deletion was answered) is its next version.
          for (auto e = entries_.begin(); carried && e != entries_.end();) {
            const StagedWrite& w = e->second.write;
            if (w.inode != op.inode || e->second.inFlight || !w.baseVersion ||
                w.baseVersion->contentVersion == carried->contentVersion ||
                w.baseVersion->contentVersion == item->itemVersion().contentVersion) {
              ++e;
              continue;
            }
            keptStale.push_back(keep(w));
            setup_.staging->discard(w);
            e = entries_.erase(e);
          }
          rebaseWaitingWrites(item, [&](const StagedWrite& w) { return w.inode == op.inode; });
        }
      }
    }
  } catch (...) {
    log_.error("orvane fileprovider: the namespace journal could not record the end of a change: " +
               log::errorText(std::current_exception()));
    {
      std::lock_guard lock(mutex_);
      --answering_;
      ++folderGeneration_;  // the answer reached the replica: what waited for it may go
    }
    wake();
    return;
  }

  if (gaveUp) {
    log_.error("orvane fileprovider: the service refused a change of " + op.name + " " +
               std::to_string(namespaceAttempts) + " times; it is given up: " + log::errorText(error));
  }
  if (error && !namespaceTargetGone(error)) {
    if (events_.failed) events_.failed(op.inode, error);
  } else if (op.kind == NamespaceKind::remove) {
    if (events_.deletedOnService) events_.deletedOnService(op.inode, identifier);
  } else if (item && events_.sent) {
    events_.sent(op.inode, identifier, item, false);
  }
  for (const auto& kept : keptStale) {
    log_.error("orvane fileprovider: " + op.name + " changed on the service while it was being edited here; the "
               "service's version is shown and the local edit is kept at " + kept.string());
    if (events_.conflict) events_.conflict(op.inode, item, kept);
  }
  {
    std::lock_guard lock(mutex_);
    --answering_;
    ++folderGeneration_;  // the answer reached the replica: what waited for it may go
  }
  wake();
}

void WriteBackQueue::keepRetypedBytes(const ItemPtr& created, const std::filesystem::path& contents) const {
  if (!setup_.keepSent) return;
  // Kept before the inode shows the new item: an open for writing then finds its bytes here and
  // never waits for the service, which may be gone by then.
  try {
    setup_.keepSent(created, contents);
  } catch (...) {
    log_.error("orvane fileprovider: the bytes of " + created->filename() + " are not kept for reading: " +
               log::errorText(std::current_exception()));
  }
}

void WriteBackQueue::retypeMade(const OpCall& call, const ItemPtr& created, const std::optional<ItemVersion>& carried) {
  try {
    std::lock_guard lock(mutex_);
    auto it = ops_.find(call.row);
    if (abandoned_ || it == ops_.end()) return;
    // Only the old item's deletion is left: a host that starts before it is answered deletes that
    // item, never the new one the inode shows now. The entry stays a retype here for its answer.
    NamespaceOp left = it->second.op;
    left.kind = NamespaceKind::remove;
    left.inode = 0;
    left.identifier = call.identifier;
    left.baseVersion = call.baseVersion;
    setup_.replica->updateNamespaceOp(left);
    // A later deletion of the file that named the old item takes the new one from now on: a host
    // that starts before the old one's deletion is answered would leave the new item behind.
    for (auto& [r, other] : ops_) {
      if (r == call.row || other.op.inode != it->second.op.inode || other.inFlight ||
          other.op.kind != NamespaceKind::remove || other.op.identifier != call.identifier) {
        continue;
      }
      other.op.identifier = created->itemIdentifier();
      other.op.baseVersion = created->itemVersion();
      setup_.replica->updateNamespaceOp(other.op);
    }
    // An edit waiting on the contents the new item was made from is the new item's next version
    // from now on, also for that host. The edits of the file the change follows now: a file that
    // stepped aside under a backup name since keeps its bytes to itself.
    const Inode inode = it->second.op.inode;
    if (carried) {
      rebaseWaitingWrites(created, [&](const StagedWrite& w) {
        return w.inode == inode && w.baseVersion && w.baseVersion->contentVersion == carried->contentVersion;
      });
    }
  } catch (...) {
    log_.error("orvane fileprovider: the namespace journal could not record that " + created->filename() +
               " was made: " + log::errorText(std::current_exception()));
  }
}

void WriteBackQueue::retype(const OpCall& call) {
  auto self = shared_from_this();
  setup_.extension->fetchContents(
      call.identifier, std::nullopt,
      [self, call](std::optional<std::filesystem::path> contents, ItemPtr fetched, std::exception_ptr error) {
        if (!error && !contents) error = std::make_exception_ptr(FileProviderError::cannotSynchronize());
        if (error || self->isAbandoned()) return self->opFinished(call.row, nullptr, error);
        self->setup_.extension->createItem(
            std::make_shared<ItemSnapshot>(call.item), call.fields, *contents, {},
            [self, call, contents, carried = fetched ? std::optional(fetched->itemVersion()) : std::nullopt](
                ItemPtr created, ItemFields, bool, std::exception_ptr error) {
              if (!error && !created) error = std::make_exception_ptr(FileProviderError::cannotSynchronize());
              if (!error && !self->isAbandoned()) self->keepRetypedBytes(created, *contents);
              std::error_code ignored;
              std::filesystem::remove(*contents, ignored);
              if (error) return self->opFinished(call.row, nullptr, error);
              if (self->isAbandoned()) return;
              // The inode shows the new item before the old one goes: the deletion's own
              // enumeration then finds nothing here to take away.
              self->setup_.replica->setLeaving(call.identifier, true);
              // The file the change follows now: a new document that took the name since (the
              // old file stepped aside under a backup name) takes the change with it. A save over
              // the file may take the change to another inode while one is told: that one is told
              // too, and the item leaves the first.
              for (Inode told = 0;;) {
                Inode inode = call.inode;
                {
                  std::lock_guard lock(self->mutex_);
                  if (auto op = self->ops_.find(call.row); op != self->ops_.end()) inode = op->second.op.inode;
                }
                if (inode == told || !self->events_.sent) break;
                self->events_.sent(inode, call.identifier, created, false);
                told = inode;
              }
              self->retypeMade(call, created, carried);
              self->setup_.extension->deleteItem(
                  call.identifier, call.baseVersion, {}, [self, call, created, carried](std::exception_ptr error) {
                    if (error) {
                      // The new item stands; the old one goes by a deletion of its own, of no
                      // inode: the file's inode shows the new item, which must not go with it.
                      try {
                        std::lock_guard lock(self->mutex_);
                        if (self->abandoned_) return;
                        if (self->ops_.contains(call.row)) {
                          self->journalOp(NamespaceOp{0, NamespaceKind::remove, 0, 0, "", false, false,
                                                      call.baseVersion, call.identifier});
                        }
                      } catch (...) {
                        self->log_.error("orvane fileprovider: " + call.identifier +
                                         " stays on the service beside its renamed copy: " +
                                         log::errorText(std::current_exception()));
                      }
                    }
                    self->opFinished(call.row, created, nullptr, carried);
                    // Deleted: a listing read before the deletion reached the mirror must not bring
                    // the old item back, so it stays leaving. Otherwise its own deletion goes on.
                    if (error) self->setup_.replica->setLeaving(call.identifier, false);
                  });
            });
      });
}

}  // namespace orvane::fileprovider::host
