// Namespace changes: each checked against the replica first (a taken name, a missing permission,
// an offline service fail at once), then sent to the extension; the answer comes from its
// completion, or ETIMEDOUT from the pending replies when the extension takes too long.

#include <linux/fs.h>

#include <cerrno>

#include "platform/crypto/Crypto.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/ItemSnapshot.h"
#include "platform/fileprovider/host/ErrnoMapping.h"
#include "platform/fileprovider/host/HostError.h"
#include "platform/fileprovider/host/fuse/MountedDomain.h"

namespace orvane::fileprovider::host {
namespace {

int nameTaken(const std::string& name) {
  return errnoFor(std::make_exception_ptr(HostError(HostError::Kind::nameTaken, name + " exists")));
}

int unreachable() { return errnoFor(std::make_exception_ptr(FileProviderError::serverUnreachable())); }

// An identifier for an item the extension has not named yet.
ItemIdentifier provisionalIdentifier() {
  const auto bytes = crypto::secureRandomBytes(16);
  return "provisional-" + crypto::hexLower(bytes.data(), bytes.size());
}

ItemProperties propertiesOf(const ReplicaItem& item) {
  ItemProperties p;
  p.itemIdentifier = item.identifier;
  p.parentItemIdentifier = item.parentIdentifier;
  p.filename = item.filename;
  if (item.contentType) p.contentType = ContentType::withIdentifier(*item.contentType);
  if (item.isFolder) p.contentType = ContentType::folder();
  if (item.size) p.documentSize = static_cast<double>(*item.size);
  p.itemVersion = item.version;
  p.capabilities = item.capabilities;
  p.contentPolicy = item.contentPolicy;
  p.decorations = item.decorations;
  return p;
}

}  // namespace

void MountedDomain::refuseSpecialFile(fuse_req_t req) { fuse_reply_err(req, EPERM); }

void MountedDomain::mkdir(fuse_req_t req, fuse_ino_t parent, std::string name, mode_t) {
  try {
    auto folder = replica_->item(parent);
    if (!folder) return (void)fuse_reply_err(req, ENOENT);
    if (!folder->isFolder) return (void)fuse_reply_err(req, ENOTDIR);
    if (!folder->capabilities.contains(capability::allowsAddingSubItems)) return (void)fuse_reply_err(req, EACCES);
    if (replica_->child(parent, name)) return (void)fuse_reply_err(req, nameTaken(name));
    if (!reachability_.mayCall()) return (void)fuse_reply_err(req, unreachable());
    const auto ticket = pending_.hold(req, settings_.namespaceTimeLimit);
    if (!ticket) return;
    ItemProperties p;
    p.itemIdentifier = provisionalIdentifier();
    p.parentItemIdentifier = folder->identifier;
    p.filename = name;
    p.contentType = ContentType::folder();
    callStarted();
    extension_->createItem(std::make_shared<const ItemSnapshot>(std::move(p)),
                           itemField::filename | itemField::parentItemIdentifier, std::nullopt, {},
                           [this, ticket = *ticket](ItemPtr item, ItemFields, bool fetchAgain, std::exception_ptr error) {
                             changeAnswered(ticket, 0, std::move(item), fetchAgain, std::move(error), true);
                             callEnded();
                           });
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::rename(fuse_req_t req, fuse_ino_t parent, std::string name, fuse_ino_t newParent,
                           std::string newName, unsigned int flags) {
  try {
    // Exchanging two names has no counterpart in the extension's calls.
    if ((flags & RENAME_EXCHANGE) != 0) return (void)fuse_reply_err(req, EINVAL);
    auto item = replica_->child(parent, name);
    if (!item) return (void)fuse_reply_err(req, ENOENT);
    auto target = replica_->item(newParent);
    if (!target) return (void)fuse_reply_err(req, ENOENT);
    if (!target->isFolder) return (void)fuse_reply_err(req, ENOTDIR);
    if (auto taken = replica_->child(newParent, newName)) {
      if (taken->inode == item->inode) return (void)fuse_reply_err(req, 0);
      return (void)fuse_reply_err(req, nameTaken(newName));
    }
    ItemFields fields;
    if (newName != name) fields |= itemField::filename;
    if (newParent != parent) fields |= itemField::parentItemIdentifier;
    const bool mayRename = !fields.contains(itemField::filename) ||
                           item->capabilities.contains(capability::allowsRenaming);
    const bool mayMove = !fields.contains(itemField::parentItemIdentifier) ||
                         (item->capabilities.contains(capability::allowsReparenting) &&
                          target->capabilities.contains(capability::allowsAddingSubItems));
    if (!mayRename || !mayMove) return (void)fuse_reply_err(req, EACCES);
    if (!reachability_.mayCall()) return (void)fuse_reply_err(req, unreachable());
    const auto ticket = pending_.hold(req, settings_.namespaceTimeLimit);
    if (!ticket) return;
    ItemProperties p = propertiesOf(*item);
    p.parentItemIdentifier = target->identifier;
    p.filename = newName;
    callStarted();
    extension_->modifyItem(std::make_shared<const ItemSnapshot>(std::move(p)), item->version, fields, std::nullopt,
                           {},
                           [this, ticket = *ticket, inode = item->inode](ItemPtr answered, ItemFields, bool fetchAgain,
                                                                         std::exception_ptr error) {
                             changeAnswered(ticket, inode, std::move(answered), fetchAgain, std::move(error), false);
                             callEnded();
                           });
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::unlink(fuse_req_t req, fuse_ino_t parent, std::string name) { remove(req, parent, name, false); }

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
    if (!reachability_.mayCall()) return (void)fuse_reply_err(req, unreachable());
    const auto ticket = pending_.hold(req, settings_.namespaceTimeLimit);
    if (!ticket) return;
    callStarted();
    extension_->deleteItem(item->identifier, item->version, {},
                           [this, ticket = *ticket, inode = item->inode, identifier = item->identifier](
                               std::exception_ptr error) {
                             deleteAnswered(ticket, inode, identifier, std::move(error));
                             callEnded();
                           });
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::changeAnswered(PendingReplies::Ticket ticket, Inode inode, ItemPtr item, bool fetchAgain,
                                   std::exception_ptr error, bool withEntry) {
  reachability_.answered(error);
  std::optional<ReplicaItem> stored;
  ReplicaChanges changes;
  if (!error && !item) error = std::make_exception_ptr(FileProviderError::cannotSynchronize());
  if (!error) {
    try {
      if (fetchAgain) cache_.drop(item->itemIdentifier());
      // In the replica before the reply, so the kernel's next lookup finds it.
      changes = replica_->applyAnswers({item}, {});
      if (auto answeredInode = replica_->inodeOf(item->itemIdentifier())) {
        inode = *answeredInode;
        stored = replica_->item(inode);
      }
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (inode != 0) noteError(inode, error);
  pending_.answer(ticket, [&](fuse_req_t req) {
    if (error) {
      fuse_reply_err(req, errnoFor(error));
    } else if (withEntry && stored) {
      replyEntry(req, *stored);
    } else if (withEntry) {
      // Created, but somewhere the mount does not show (the trash).
      fuse_reply_err(req, ENOENT);
    } else {
      fuse_reply_err(req, 0);
    }
  });
  // After the reply: the kernel is still inside the call and holds the folders it changes.
  tellKernel(changes);
}

void MountedDomain::deleteAnswered(PendingReplies::Ticket ticket, Inode inode, ItemIdentifier identifier,
                                   std::exception_ptr error) {
  reachability_.answered(error);
  ReplicaChanges changes;
  if (!error) {
    try {
      changes = replica_->applyAnswers({}, {identifier});
      cache_.drop(identifier);
    } catch (...) {
      error = std::current_exception();
    }
  }
  noteError(inode, error);
  pending_.answer(ticket, [&](fuse_req_t req) { fuse_reply_err(req, errnoFor(error)); });
  tellKernel(changes);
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
