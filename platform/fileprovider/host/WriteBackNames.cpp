// Renames and unlinks that touch staged or held files: the write-back queue's side of editors'
// atomic saves (the decisions are SavePlanner's).

#include <algorithm>

#include "platform/fileprovider/ItemSnapshot.h"
#include "platform/fileprovider/host/ErrnoMapping.h"
#include "platform/fileprovider/host/WriteBackQueue.h"

namespace orvane::fileprovider::host {

RenameOutcome WriteBackQueue::rename(const RenameRequest& request, ErrnoReply reply) {
  const auto& source = request.source;
  const auto& target = request.target;
  RenameOutcome outcome{true};
  // The decision under the lock; the reply after it. Absent: a plain rename, the caller's.
  const std::optional<int> answer = [&]() -> std::optional<int> {
    std::lock_guard lock(mutex_);
    ++folderGeneration_;
    RenameFacts facts;
    facts.targetNameKeepLocal = setup_.isKeepLocal(target.relativePath.filename().string());
    if (!facts.targetNameKeepLocal) releaseBackup(request);
    facts.source = holds(source);
    facts.target = holds(target);
    auto sourceHold = holds_.find(source.relativePath);
    facts.targetIsHeldOrigin = sourceHold != holds_.end() && sourceHold->second.origin == target.relativePath;
    if (facts.source == NameHolds::nothing) return ENOENT;
    // The item a name stands for: a held name's, or the replica's.
    auto itemAt = [&](const MountName& name) -> std::optional<ReplicaItem> {
      if (auto h = holds_.find(name.relativePath); h != holds_.end()) return h->second.item;
      if (name.item) return name.item;
      for (Entry* e : entriesOf(name.inode)) {
        if (auto inode = setup_.replica->inodeOf(e->write.identifier)) return setup_.replica->item(*inode);
      }
      return std::nullopt;
    };

    const RenamePlan plan = planRename(facts);
    if (plan.dropTarget) {
      for (Entry* e : entriesOf(target.inode)) dropEntry(*e);
      dropHold(target.relativePath);
    }
    auto moveRows = [&](const std::filesystem::path& to) {
      for (Entry* e : entriesOf(source.inode)) {
        e->write.relativePath = to;
        update(*e);
        settleLater(*e);  // a rename starts the settle period again
      }
    };

    switch (plan.action) {
      case RenameAction::moveLocal: {
        // Its creation is under way under the old name: the service's item takes the new one
        // once it is made, in the journal's order like any rename.
        const auto sources = entriesOf(source.inode);
        // A keep-local name is never sent: the file is this machine's alone from now on. So too
        // when a creation that may have made its item waits to go again (a host before this one
        // sent it, or its answer never came): it goes under the name it went under, never this one.
        const bool mayHaveMade = std::any_of(sources.begin(), sources.end(), [](const Entry* e) {
          return e->write.provisional && (e->inFlight || e->write.attempts > 0);
        });
        if (mayHaveMade && facts.targetNameKeepLocal) withdrawIntoBackup(source.inode);
        // A name that is sent follows such a creation in the journal, as it does when renames of
        // the file already wait there for the creation: its name is not the last word then.
        const bool renamedBefore = std::any_of(ops_.begin(), ops_.end(), [&](const auto& e) {
          return e.second.op.inode == source.inode &&
                 (e.second.op.kind == NamespaceKind::move || e.second.op.kind == NamespaceKind::retype);
        });
        if ((mayHaveMade || renamedBefore) && !facts.targetNameKeepLocal) {
          const std::optional<Inode> folder = setup_.replica->inodeOf(request.targetParent);
          const std::string from = source.relativePath.filename().string();
          const std::string to = target.relativePath.filename().string();
          if (!folder) return ENOENT;
          journalOp(NamespaceOp{0,
                                renameChangesExtension(false, from, to) ? NamespaceKind::retype : NamespaceKind::move,
                                source.inode, *folder, to, from != to,
                                source.relativePath.parent_path() != target.relativePath.parent_path(), ItemVersion{}});
        }
        // A backup whose bytes are still on their way keeps its hold under the new name, so that
        // they are looked for again after an outage; backupFetched() makes it a new file then.
        moveBackupHold(source.relativePath, target.relativePath);
        moveRows(target.relativePath);
        break;
      }
      case RenameAction::foldIntoTarget: {
        const std::optional<ReplicaItem> into = itemAt(target);
        if (!into) return ENOENT;
        // A backup whose bytes are still on their way has nothing to fold in: the target's
        // unsent bytes must not show in its place. The file it replaces goes, and the backup
        // becomes a new file under the name once its bytes come (backupFetched()).
        const bool bytesOnTheirWay =
            sourceHold != holds_.end() && sourceHold->second.replaced && entriesOf(source.inode).empty();
        if (bytesOnTheirWay) {
          for (Entry* e : entriesOf(target.inode)) dropEntry(*e);
          dropHold(target.relativePath);
          journalOp(NamespaceOp{0, NamespaceKind::remove, target.inode, 0, "", false, false, into->version,
                                into->identifier});
          moveBackupHold(source.relativePath, target.relativePath);
          break;
        }
        // The target's own unsent edits are replaced by the source's contents. One being sent
        // goes on: it is a version of the item the source's contents follow, never a deletion.
        std::vector<Entry*> superseded;
        for (Entry* e : entriesOf(target.inode)) {
          if (e->inFlight) {
            superseded.push_back(e);
          } else {
            dropEntry(*e);
          }
        }
        dropHold(target.relativePath);
        const auto sources = entriesOf(source.inode);
        // An edit made since the creation went holds the newest bytes, which a copy of the
        // creation's would follow and undo.
        const bool editedSince =
            std::any_of(sources.begin(), sources.end(), [](const Entry* e) { return !e->inFlight; });
        for (Entry* e : sources) {
          if (e->inFlight && editedSince) {
            withdraw(*e);
            continue;
          }
          if (e->inFlight) {
            // Its creation is under way: its bytes go again as the target's next version, and
            // the temporary item it makes goes once it is made.
            StagedWrite copy = setup_.staging->duplicate(e->write);
            withdraw(*e);
            copy.identifier = into->identifier;
            copy.provisional = false;
            copy.baseVersion = into->version;
            copy.relativePath = target.relativePath;
            setup_.replica->updateStagedWrite(copy);
            Entry& added = entries_.emplace(copy.row, Entry{copy, std::nullopt}).first->second;
            settleLater(added);
            continue;
          }
          e->write.identifier = into->identifier;
          e->write.provisional = false;
          e->write.baseVersion = into->version;
          e->write.relativePath = target.relativePath;
          update(*e);
          settleLater(*e);
        }
        // The item shows at the source's inode from now on; its answer goes there, and so do
        // the changes of its name still in the journal.
        // In the journal too: a host that starts after a crash sends it again, and its answer
        // must reach the inode the item shows at.
        // The source's unsent bytes are newer than the ones being sent, though staged before them:
        // their rows go after, so they are sent after them and an open here starts from them.
        std::int64_t lastSuperseded = 0;
        for (const Entry* e : superseded) lastSuperseded = std::max(lastSuperseded, e->write.row);
        setup_.replica->together([&] {
          for (Entry* e : superseded) {
            e->write.inode = source.inode;
            update(*e);
          }
          for (Entry* e : entriesOf(source.inode)) {
            if (e->inFlight || e->write.row > lastSuperseded) continue;
            auto node = entries_.extract(e->write.row);
            e->write.row = setup_.replica->moveStagedWriteLast(e->write.row);
            node.key() = e->write.row;
            entries_.insert(std::move(node));
          }
        });
        for (auto& [row, op] : ops_) {
          if (op.op.inode != target.inode) continue;
          op.op.inode = source.inode;
          setup_.replica->updateNamespaceOp(op.op);
        }
        outcome.rebound = into->identifier;
        outcome.reboundInode = source.inode;
        break;
      }
      case RenameAction::hold: {
        std::optional<ReplicaItem> item = itemAt(source);
        if (!item) return ENOENT;
        std::filesystem::path origin = source.relativePath;
        if (sourceHold != holds_.end()) origin = sourceHold->second.origin;
        keepHold(HeldName{target.relativePath, std::move(*item), std::move(origin), false});
        dropHold(source.relativePath);
        moveRows(target.relativePath);  // under a keep-local name: not sent
        break;
      }
      case RenameAction::unhold:
        dropHold(source.relativePath);
        moveRows(target.relativePath);
        break;
      case RenameAction::replaceThenMove: {
        const std::optional<ReplicaItem> replaced = itemAt(target);
        const std::optional<ReplicaItem> moved = itemAt(source);
        const std::optional<Inode> folder = setup_.replica->inodeOf(request.targetParent);
        if (!replaced || !moved || !folder) return ENOENT;
        for (Entry* e : entriesOf(target.inode)) dropEntry(*e);
        dropHold(target.relativePath);
        dropHold(source.relativePath);
        // Journalled: the replaced item goes first, then the moved one takes its name; unsent
        // contents follow both.
        const std::string name = target.relativePath.filename().string();
        journalOp(NamespaceOp{0, NamespaceKind::remove, target.inode, 0, "", false, false, replaced->version,
                              replaced->identifier});
        journalOp(NamespaceOp{0,
                              renameChangesExtension(false, moved->filename, name) ? NamespaceKind::retype
                                                                                   : NamespaceKind::move,
                              source.inode, *folder, name, moved->filename != name,
                              moved->parentIdentifier != request.targetParent, moved->version});
        moveRows(target.relativePath);
        break;
      }
      case RenameAction::plainRename:
        dropHold(source.relativePath);
        moveRows(target.relativePath);
        outcome.handled = false;
        return std::nullopt;
    }
    return 0;
  }();
  if (answer) {
    wake();
    reply(*answer);
  }
  return outcome;
}

bool WriteBackQueue::unlink(const MountName& name, ErrnoReply reply) {
  {
    std::lock_guard lock(mutex_);
    const NameHolds holdsNow = holds(name);
    auto hold = holds_.find(name.relativePath);
    const bool replaced = hold != holds_.end() && hold->second.replaced;
    switch (planUnlink(holdsNow, replaced)) {
      case UnlinkAction::dropLocal:
        for (Entry* e : entriesOf(name.inode)) dropEntry(*e);
        dropHold(name.relativePath);
        // Renames of a file still being created go with it: it is deleted once it is made.
        dropRenames(name.inode);
        break;
      case UnlinkAction::dropHold:
        dropHold(name.relativePath);
        break;
      case UnlinkAction::deleteHeld: {
        // Journalled like any deletion, so it waits out an outage or a slow service rather than
        // failing the unlink: its unsent writes go with it, one being sent ends first.
        const ReplicaItem item = hold->second.item;
        for (Entry* e : entriesOf(name.inode)) {
          if (!e->inFlight) dropEntry(*e);
        }
        journalOp(NamespaceOp{0, NamespaceKind::remove, name.inode, 0, "", false, false, item.version,
                              item.identifier});
        dropHold(name.relativePath);
        break;
      }
      case UnlinkAction::plainDelete: {
        const auto entries = entriesOf(name.inode);
        // A write under way is deleted once it ends; otherwise the caller deletes the item and
        // tells deleted() when the service has.
        if (std::none_of(entries.begin(), entries.end(), [](const Entry* e) { return e->inFlight; })) return false;
        for (Entry* e : entries) dropEntry(*e);
        // So do the changes of its name still waiting for that write: a rename across extensions
        // would copy the item into a new one, which the deletion after the write never names.
        dropRenames(name.inode);
        break;
      }
    }
  }
  wake();  // what waited behind a dropped rename may go now
  reply(0);
  return true;
}

void WriteBackQueue::dropRenames(Inode inode) {
  for (auto it = ops_.begin(); it != ops_.end();) {
    const NamespaceOp& op = it->second.op;
    if (op.inode == inode && !it->second.inFlight &&
        (op.kind == NamespaceKind::move || op.kind == NamespaceKind::retype)) {
      setup_.replica->removeNamespaceOp(it->first);
      it = ops_.erase(it);
    } else {
      ++it;
    }
  }
}

void WriteBackQueue::deleted(Inode inode) {
  try {
    std::lock_guard lock(mutex_);
    for (Entry* e : entriesOf(inode)) dropEntry(*e);
  } catch (...) {
    log_.error("orvane fileprovider: the staging journal could not drop the writes of a deleted item: " +
               log::errorText(std::current_exception()));
  }
  wake();
}

}  // namespace orvane::fileprovider::host
