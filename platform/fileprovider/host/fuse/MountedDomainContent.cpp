// Contents: opens served from a staged file, the cache or after one shared fetch; reads spliced
// from the copy, or read from the staging file of a handle open for writing.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>

#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/host/ErrnoMapping.h"
#include "platform/fileprovider/host/fuse/MountedDomain.h"

namespace orvane::fileprovider::host {
namespace {

// The kernel must not trust st_size for a copy whose size the replica does not know or states
// otherwise: it reads until the copy ends instead.
bool sizeUntrusted(const std::optional<ReplicaItem>& item, const CachedCopy& copy) {
  return !item || !item->size || *item->size != copy.size();
}

}  // namespace

void MountedDomain::open(fuse_req_t req, fuse_ino_t ino, fuse_file_info fi) {
  if ((fi.flags & O_ACCMODE) != O_RDONLY || (fi.flags & O_TRUNC) != 0) return openForWrite(req, ino, fi);
  try {
    auto item = replica_->item(ino);
    if (!item) return (void)fuse_reply_err(req, ENOENT);
    if (item->isFolder) return (void)fuse_reply_err(req, EISDIR);
    // A staged file is what the file is now; others may still be writing it, so no size holds.
    if (const auto write = replica_->stagedWrite(item->inode)) {
      if (auto staged = openStaged(*write)) {
        fi.keep_cache = 0;
        fi.direct_io = 1;
        fi.fh = addOpenFile(std::move(staged));
        if (fuse_reply_open(req, &fi) != 0) release(nullptr, ino, fi.fh);
        return;
      }
      // Sent meanwhile: the file has the service's identifier and version now.
      item = replica_->item(ino);
      if (!item) return (void)fuse_reply_err(req, ENOENT);
    }
    if (auto copy = cache_.open(item->identifier, item->version.contentVersion)) {
      fi.keep_cache = 1;
      fi.direct_io = sizeUntrusted(item, *copy);
      fi.fh = addOpenFile(std::move(copy));
      if (fuse_reply_open(req, &fi) != 0) release(nullptr, ino, fi.fh);
      return;
    }
    if (!reachability_.mayCall()) {
      return (void)fuse_reply_err(req, errnoFor(std::make_exception_ptr(FileProviderError::serverUnreachable())));
    }
    // The open waits for the whole file; an interrupt or the time limit ends the wait, not the fetch.
    const auto ticket = pending_.hold(req, settings_.contentTimeLimit, EIO);
    if (!ticket) return;
    joinFetch(*item, Waiter{*ticket, fi});
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::keepBytesAside(const ItemIdentifier& origin, Inode former) {
  std::optional<ReplicaItem> kept;
  try {
    kept = replica_->item(former);
    if (!kept || kept->isFolder || !isLocalIdentifier(kept->identifier)) return;
    if (auto copy = cache_.open(origin, kept->version.contentVersion)) {
      // A copy of its own: the item's copy is replaced once its new version is fetched.
      std::string pattern = (settings_.cacheFolder.parent_path() / ".kept-XXXXXX").string();
      const int fd = ::mkstemp(pattern.data());
      if (fd < 0) return;
      off_t offset = 0;
      bool whole = true;
      while (whole && static_cast<std::uint64_t>(offset) < copy->size()) {
        whole = ::copy_file_range(copy->fd(), &offset, fd, nullptr, copy->size() - offset, 0) > 0;
      }
      ::close(fd);
      if (whole) {
        cache_.insert(kept->identifier, kept->version.contentVersion, pattern);
      } else {
        ::unlink(pattern.c_str());
      }
      return;
    }
  } catch (...) {
    log_.error("orvane fileprovider: the old bytes of " + origin +
               " are not kept: " + errorDescription(std::current_exception()));
    return;
  }
  if (!reachability_.mayCall()) return;
  {
    // Opens of the old name join this fetch rather than ask for an identifier the service never had.
    std::lock_guard lock(fetchMutex_);
    const auto [fetch, first] = fetches_.try_emplace(kept->identifier);
    if (!first) return;
    fetch->second.backupOf = origin;
  }
  callStarted();
  extension_->fetchContents(
      origin, std::nullopt,
      [this, identifier = kept->identifier, inode = former, version = kept->version.contentVersion](
          std::optional<std::filesystem::path> contents, ItemPtr answered, std::exception_ptr error) {
        // Only while the service still has the version the old name showed.
        if (!error && answered && answered->itemVersion().contentVersion != version) {
          error = std::make_exception_ptr(FileProviderError::noSuchItem());
        }
        fetchEnded(identifier, inode, std::move(contents), std::move(answered), std::move(error));
        callEnded();
      });
}

void MountedDomain::fetchBackupsLeftEmpty() {
  std::vector<std::pair<ItemIdentifier, Inode>> empty;  // the item each stepped aside from, and the backup
  try {
    for (const HeldName& hold : replica_->holds()) {
      if (!hold.replaced || isLocalIdentifier(hold.item.identifier)) continue;
      const std::optional<ReplicaItem> backup = replica_->itemAt(hold.name);
      if (!backup || backup->isFolder || !isLocalIdentifier(backup->identifier)) continue;
      // Edited under its backup name, or its bytes here already.
      if (replica_->stagedWrite(backup->inode) || cache_.open(backup->identifier, backup->version.contentVersion) ||
          fetching(backup->identifier)) {
        continue;
      }
      empty.emplace_back(hold.item.identifier, backup->inode);
    }
  } catch (...) {
    log_.error("orvane fileprovider: backups left without their bytes are not looked for: " +
               errorDescription(std::current_exception()));
    return;
  }
  for (const auto& [origin, inode] : empty) keepBytesAside(origin, inode);
}

void MountedDomain::joinFetch(const ReplicaItem& item, Waiter waiter) {
  {
    std::lock_guard lock(fetchMutex_);
    auto [it, first] = fetches_.try_emplace(item.identifier);
    it->second.waiters.push_back(waiter);
    if (!first) return;
  }
  callStarted();
  extension_->fetchContents(
      item.identifier, std::nullopt,
      [this, identifier = item.identifier, inode = item.inode](std::optional<std::filesystem::path> contents,
                                                               ItemPtr answered, std::exception_ptr error) {
        fetchEnded(identifier, inode, std::move(contents), std::move(answered), std::move(error));
        callEnded();
      });
}

void MountedDomain::fetchEnded(const ItemIdentifier& identifier, Inode inode,
                               std::optional<std::filesystem::path> contents, ItemPtr answered,
                               std::exception_ptr error) {
  {
    // A killed host takes no answer in: the next one finds the replica as it was left.
    std::lock_guard lock(fetchMutex_);
    if (abandoned_) {
      fetches_.erase(identifier);
      if (contents) {
        std::error_code ignored;
        std::filesystem::remove(*contents, ignored);
      }
      return;
    }
  }
  noteAnswer(error);
  std::shared_ptr<const CachedCopy> copy;
  std::optional<ReplicaItem> item;
  if (!error && (!contents || !answered)) {
    error = std::make_exception_ptr(FileProviderError::cannotSynchronize());
  }
  ReplicaChanges changes;
  if (!error) {
    try {
      copy = cache_.insert(identifier, answered->itemVersion().contentVersion, *contents);
      changes = replica_->applyAnswers({answered}, {});
      item = replica_->item(inode);
      // A backup's bytes, fetched under its local identifier: renamed to a name that is sent
      // meanwhile, it goes to the service with them. Before any open of it is answered.
      if (isLocalIdentifier(identifier)) {
        queue_->backupFetched(inode, "/proc/self/fd/" + std::to_string(copy->fd()));
      }
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (contents) {
    // The host owns the file: whatever was not moved into the cache goes.
    std::error_code ignored;
    std::filesystem::remove(*contents, ignored);
  }
  auto lists = [&](const std::vector<Inode>& inodes) {
    return std::find(inodes.begin(), inodes.end(), inode) != inodes.end();
  };
  const bool answerChanged = lists(changes.attributesChanged) || lists(changes.contentChanged);
  std::vector<Waiter> waiters;
  bool backup = false;
  {
    std::lock_guard lock(fetchMutex_);
    if (auto it = fetches_.find(identifier); it != fetches_.end()) {
      waiters = std::move(it->second.waiters);
      backup = !it->second.backupOf.empty();
      fetches_.erase(it);
    }
  }
  if (backup) wakeWriteBack();  // the item's next version may go now
  noteError(inode, error);
  // An interrupted waiter is answered already; the copy stays cached for the next open.
  for (auto& waiter : waiters) {
    pending_.answer(waiter.ticket, [&](fuse_req_t req) {
      if (error) return (void)fuse_reply_err(req, errnoFor(error));
      if (waiter.forWrite && !item) return (void)fuse_reply_err(req, ENOENT);
      if (waiter.truncateTo) return truncateStaged(req, *item, *waiter.truncateTo, copy.get());
      if (waiter.forWrite) return stageOpen(req, *item, waiter.fi, copy.get());
      // Fresh bytes: whatever pages the kernel kept belong to an older version, and the size it
      // holds may be the one this answer just replaced.
      waiter.fi.keep_cache = 0;
      waiter.fi.direct_io = sizeUntrusted(item, *copy) || answerChanged;
      waiter.fi.fh = addOpenFile(copy);
      if (fuse_reply_open(req, &waiter.fi) != 0) release(nullptr, inode, waiter.fi.fh);
    });
  }
  tellKernel(changes);
}

bool MountedDomain::fetching(const ItemIdentifier& identifier) const {
  std::lock_guard lock(fetchMutex_);
  return fetches_.contains(identifier);
}

bool MountedDomain::fetchingBackupOf(const ItemIdentifier& item) const {
  std::lock_guard lock(fetchMutex_);
  return std::any_of(fetches_.begin(), fetches_.end(), [&](const auto& fetch) {
    return !fetch.second.backupOf.empty() && (item.empty() || fetch.second.backupOf == item);
  });
}

std::uint64_t MountedDomain::addOpenFile(std::shared_ptr<const CachedCopy> copy) {
  std::lock_guard lock(filesMutex_);
  const std::uint64_t fh = ++handles_;
  files_[fh] = std::move(copy);
  return fh;
}

void MountedDomain::read(fuse_req_t req, fuse_ino_t, std::size_t size, off_t offset, std::uint64_t fh) {
  std::shared_ptr<const CachedCopy> copy;
  {
    std::lock_guard lock(filesMutex_);
    if (auto it = files_.find(fh); it != files_.end()) copy = it->second;
  }
  if (!copy) {
    const auto handle = writeHandle(fh);
    if (!handle) return (void)fuse_reply_err(req, EBADF);
    try {
      std::string buffer(size, '\0');
      const std::size_t n = staging_->read(*handle, static_cast<std::uint64_t>(offset), std::span<char>(buffer));
      return (void)fuse_reply_buf(req, buffer.data(), n);
    } catch (...) {
      return (void)fuse_reply_err(req, errnoFor(std::current_exception()));
    }
  }
  fuse_bufvec data = FUSE_BUFVEC_INIT(size);
  data.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
  data.buf[0].fd = copy->fd();
  data.buf[0].pos = offset;
  fuse_reply_data(req, &data, FUSE_BUF_SPLICE_MOVE);
}

// Nothing happens at a close but the last release, which the kernel sends on its own: answered
// ENOSYS once, the kernel stops asking, and every close saves a round trip.
void MountedDomain::flush(fuse_req_t req, fuse_ino_t, std::uint64_t) { fuse_reply_err(req, ENOSYS); }

// req is null when the kernel never saw the handle (its open's reply did not arrive).
void MountedDomain::release(fuse_req_t req, fuse_ino_t, std::uint64_t fh) {
  std::shared_ptr<const CachedCopy> copy;
  std::optional<StagingHandle> staged;
  {
    std::lock_guard lock(filesMutex_);
    if (auto it = files_.find(fh); it != files_.end()) {
      copy = std::move(it->second);
      files_.erase(it);
    } else if (auto w = writes_.find(fh); w != writes_.end()) {
      staged = w->second;
    }
  }
  copy.reset();  // unpins outside the lock
  int error = 0;
  std::function<void()> writersClosed;
  if (staged) {
    // The last release of a staged file starts its settle period. The handle counts as open until
    // then, so whoever waits for the writes to settle never sees a file that is neither open nor due.
    try {
      queue_->release(*staged);
    } catch (...) {
      error = errnoFor(std::current_exception());
    }
    {
      std::lock_guard lock(filesMutex_);
      writes_.erase(fh);
      if (writes_.empty()) writersClosed = std::exchange(writersClosed_, nullptr);
    }
    tellWriteBackWaiters();  // the queue wakes its pump itself when the write is due sooner
  }
  if (req) fuse_reply_err(req, error);
  if (writersClosed) writersClosed();
}

}  // namespace orvane::fileprovider::host
