// Namespace changes: each checked against the replica first (a taken name, a missing permission
// fail at once), then made in the replica and journalled by the write-back queue, which sends it
// in the background; the kernel's answer never waits for the service. Renames and unlinks of
// staged or held files ask the queue first (editors' saves), which may still answer later.

#include <linux/fs.h>

#include <cerrno>
#include <mutex>

#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/ItemSnapshot.h"
#include "platform/fileprovider/host/ErrnoMapping.h"
#include "platform/fileprovider/host/fuse/MountedDomain.h"

namespace orvane::fileprovider::host {
void MountedDomain::refuseSpecialFile(fuse_req_t req) { fuse_reply_err(req, EPERM); }

int MountedDomain::addingRefused(const std::optional<ReplicaItem>& folder, fuse_ino_t parent,
                                 const std::string& name) const {
  if (const int refused = typedNameErrno(name)) return refused;
  if (!folder) return ENOENT;
  if (!folder->isFolder) return ENOTDIR;
  if (!folder->capabilities.contains(capability::allowsAddingSubItems)) return EACCES;
  if (replica_->child(parent, name)) return nameTakenErrno(name);
  return 0;
}

void MountedDomain::mkdir(fuse_req_t req, fuse_ino_t parent, std::string name, mode_t) {
  try {
    auto folder = replica_->item(parent);
    if (const int refused = addingRefused(folder, parent, name)) return (void)fuse_reply_err(req, refused);
    const auto [inode, changes] = queue_->makeFolder(*folder, name);
    replyEntry(req, *replica_->item(inode));
    // After the reply: the kernel is still inside the call and holds the folder it changes.
    tellKernel(changes);
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::rename(fuse_req_t req, fuse_ino_t parent, std::string name, fuse_ino_t newParent,
                           std::string newName, unsigned int flags) {
  std::optional<PendingReplies::Ticket> ticket;
  try {
    // Exchanging two names has no counterpart in the extension's calls.
    if ((flags & RENAME_EXCHANGE) != 0) return (void)fuse_reply_err(req, EINVAL);
    if (const int refused = typedNameErrno(newName)) return (void)fuse_reply_err(req, refused);
    auto item = replica_->child(parent, name);
    if (!item) return (void)fuse_reply_err(req, ENOENT);
    auto folder = replica_->item(newParent);
    if (!folder) return (void)fuse_reply_err(req, ENOENT);
    if (!folder->isFolder) return (void)fuse_reply_err(req, ENOTDIR);
    auto taken = replica_->child(newParent, newName);
    if (taken && taken->inode == item->inode) return (void)fuse_reply_err(req, 0);
    if (taken && (flags & RENAME_NOREPLACE) != 0) return (void)fuse_reply_err(req, nameTakenErrno(newName));
    const auto folderPath = replica_->path(newParent);
    if (!folderPath) return (void)fuse_reply_err(req, ENOENT);
    ticket = pending_.hold(req, settings_.namespaceTimeLimit);
    if (!ticket) return;
    // Folders are never staged: their renames are the service's alone.
    if (item->isFolder || (taken && taken->isFolder)) return renamePlain(*ticket, *item, parent, *folder, newName);

    // The write path decides first. Its answer may come before rename() returns, when the
    // outcome is not known yet; whichever of the two comes last finishes the call.
    struct Meeting {
      std::mutex mutex;  // guards the fields below
      bool returned = false;
      std::optional<int> error;
      RenameOutcome outcome;
    };
    auto meeting = std::make_shared<Meeting>();
    RenameRequest request{mountName(*item),
                          taken ? mountName(*taken) : MountName{0, *folderPath / newName, std::nullopt},
                          folder->identifier};
    // A file only this machine knows with nothing staged (a backup whose document was saved anew)
    // shows what the cache holds; held open through the call, so no eviction takes it meanwhile.
    std::shared_ptr<const CachedCopy> sourceCopy;
    if (isLocalIdentifier(item->identifier) && !replica_->stagedWrite(item->inode)) {
      sourceCopy = cache_.open(item->identifier, item->version.contentVersion);
      if (sourceCopy) request.sourceBytes = "/proc/self/fd/" + std::to_string(sourceCopy->fd());
    }
    const Inode source = item->inode;
    callStarted();
    RenameOutcome outcome;
    try {
      outcome = queue_->rename(request, [this, meeting, ticket = *ticket, source, taken, folder = *folder,
                                         newName](int error) {
        {
          std::lock_guard lock(meeting->mutex);
          if (!meeting->returned) {
            meeting->error = error;
            return;
          }
        }
        renameAnswered(ticket, meeting->outcome, source, taken, folder, newName, error);
        callEnded();
      });
    } catch (...) {
      callEnded();
      throw;
    }
    std::optional<int> early;
    {
      std::lock_guard lock(meeting->mutex);
      meeting->returned = true;
      meeting->outcome = outcome;
      early = meeting->error;
    }
    if (!outcome.handled) {
      callEnded();
      // A file only this machine knew gives way to the renamed one.
      if (taken && isLocalIdentifier(taken->identifier)) tellKernel(replica_->removeLocally(taken->inode));
      return renamePlain(*ticket, *item, parent, *folder, newName);
    }
    if (early) {
      renameAnswered(*ticket, outcome, source, taken, *folder, newName, *early);
      callEnded();
    }
  } catch (...) {
    const int error = errnoFor(std::current_exception());
    if (!ticket) return (void)fuse_reply_err(req, error);
    pending_.answer(*ticket, [&](fuse_req_t held) { fuse_reply_err(held, error); });
  }
}

void MountedDomain::renameAnswered(PendingReplies::Ticket ticket, const RenameOutcome& outcome, Inode source,
                                   std::optional<ReplicaItem> target, const ReplicaItem& folder,
                                   const std::string& newName, int error) {
  if (error == 0) {
    try {
      if (outcome.rebound) {
        // Saved over the target: the target's item now shows at the inode the kernel moved there.
        tellKernel(replica_->rebind(*outcome.rebound, outcome.reboundInode, false));
      } else if (target && target->inode != source) {
        tellKernel(replica_->removeLocally(target->inode));
      }
      tellKernel(replica_->moveLocally(source, folder, newName));
    } catch (...) {
      error = errnoFor(std::current_exception());
    }
  }
  pending_.answer(ticket, [&](fuse_req_t req) { fuse_reply_err(req, error); });
}

void MountedDomain::renamePlain(PendingReplies::Ticket ticket, const ReplicaItem& item, fuse_ino_t parent,
                                const ReplicaItem& target, const std::string& newName) {
  int error = 0;
  ReplicaChanges changes;
  try {
    const bool renames = newName != item.filename;
    const bool reparents = target.inode != parent;
    const bool mayRename = !renames || item.capabilities.contains(capability::allowsRenaming);
    const bool mayMove = !reparents || (item.capabilities.contains(capability::allowsReparenting) &&
                                        target.capabilities.contains(capability::allowsAddingSubItems));
    if (replica_->child(target.inode, newName)) {
      error = nameTakenErrno(newName);
    } else if (!mayRename || !mayMove) {
      error = EACCES;
    } else {
      const auto before = item.isFolder ? replica_->path(item.inode) : std::nullopt;
      // The journal first: an answer or a listing applied before the replica shows the new name
      // leaves the name alone, as for every name change still in the journal. The other way
      // round, one applied between the two gave the item its old name back.
      queue_->moved(item.inode, target.inode, newName, renames, reparents,
                    renameChangesExtension(item.isFolder, item.filename, newName), item.version);
      changes = replica_->moveLocally(item.inode, target, newName);
      if (before) {
        if (const auto after = replica_->path(item.inode)) queue_->folderMoved(*before, *after);
      }
    }
  } catch (...) {
    error = errnoFor(std::current_exception());
  }
  pending_.answer(ticket, [&](fuse_req_t req) { fuse_reply_err(req, error); });
  tellKernel(changes);
}

MountName MountedDomain::mountName(const ReplicaItem& item) const {
  MountName name{item.inode, replica_->path(item.inode).value_or(item.filename), std::nullopt};
  if (!isLocalIdentifier(item.identifier)) name.item = item;
  return name;
}

void MountedDomain::unlink(fuse_req_t req, fuse_ino_t parent, std::string name) {
  std::optional<PendingReplies::Ticket> ticket;
  try {
    auto item = replica_->child(parent, name);
    if (!item) return (void)fuse_reply_err(req, ENOENT);
    if (item->isFolder) return (void)fuse_reply_err(req, EISDIR);
    const MountName mounted = mountName(*item);
    // An item the service would refuse to delete keeps its staged edits too.
    if (mounted.item && !item->capabilities.contains(capability::allowsDeleting) &&
        !queue_->isHeld(mounted.relativePath)) {
      return (void)fuse_reply_err(req, EACCES);
    }
    ticket = pending_.hold(req, settings_.namespaceTimeLimit);
    if (!ticket) return;
    callStarted();
    bool handled = false;
    try {
      handled = queue_->unlink(mounted, [this, ticket = *ticket, inode = item->inode](int error) {
        if (error == 0) {
          try {
            tellKernel(replica_->removeLocally(inode));
          } catch (...) {
            error = errnoFor(std::current_exception());
          }
        }
        pending_.answer(ticket, [&](fuse_req_t held) { fuse_reply_err(held, error); });
        callEnded();
      });
    } catch (...) {
      callEnded();
      throw;
    }
    if (handled) return;
    callEnded();
    if (!mounted.item) {
      // Nothing the service knows and nothing staged: only the name goes.
      tellKernel(replica_->removeLocally(item->inode));
      return (void)pending_.answer(*ticket, [](fuse_req_t held) { fuse_reply_err(held, 0); });
    }
    sendDelete(*ticket, *item);
  } catch (...) {
    const int error = errnoFor(std::current_exception());
    if (!ticket) return (void)fuse_reply_err(req, error);
    pending_.answer(*ticket, [&](fuse_req_t held) { fuse_reply_err(held, error); });
  }
}

void MountedDomain::rmdir(fuse_req_t req, fuse_ino_t parent, std::string name) { remove(req, parent, name, true); }

void MountedDomain::remove(fuse_req_t req, fuse_ino_t parent, const std::string& name, bool folder) {
  try {
    auto item = replica_->child(parent, name);
    if (!item) return (void)fuse_reply_err(req, ENOENT);
    if (item->isFolder != folder) return (void)fuse_reply_err(req, folder ? ENOTDIR : EISDIR);
    if (!item->capabilities.contains(capability::allowsDeleting)) return (void)fuse_reply_err(req, EACCES);
    if (folder && !replica_->children(item->inode, std::nullopt, 1).empty()) {
      return (void)fuse_reply_err(req, ENOTEMPTY);
    }
    const auto ticket = pending_.hold(req, settings_.namespaceTimeLimit);
    if (!ticket) return;
    sendDelete(*ticket, *item);
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::sendDelete(PendingReplies::Ticket ticket, const ReplicaItem& item) {
  int error = 0;
  ReplicaChanges changes;
  try {
    if (!item.capabilities.contains(capability::allowsDeleting)) {
      error = EACCES;
    } else {
      // Journalled first: the name goes from the mount only once its deletion cannot be lost.
      queue_->removed(item.inode, item.version);
      changes = replica_->removeLocally(item.inode);
    }
  } catch (...) {
    error = errnoFor(std::current_exception());
  }
  pending_.answer(ticket, [&](fuse_req_t req) { fuse_reply_err(req, error); });
  tellKernel(changes);
}

void MountedDomain::deletedOnService(Inode inode, const ItemIdentifier& identifier) {
  noteAnswer(nullptr);
  noteError(inode, nullptr);
  try {
    cache_.drop(identifier);
    tellKernel(replica_->applyAnswers({}, {identifier}));
  } catch (const std::exception& e) {
    log_.error(std::string("orvane fileprovider: the replica could not take a deletion: ") + e.what());
  }
}

void MountedDomain::noteError(Inode inode, const std::exception_ptr& error) {
  std::lock_guard lock(fetchMutex_);
  if (error) {
    lastErrors_[inode] = errorDescription(error);
  } else {
    lastErrors_.erase(inode);
  }
}

}  // namespace orvane::fileprovider::host
