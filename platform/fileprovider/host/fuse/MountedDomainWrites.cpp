// Writes, local first: opens for writing, creates and truncates make staging files; writes,
// reads, fsync and release of those handles go to the staging area; the write-back queue sends
// what has settled, driven by the timer, and its answers come back here into the replica and
// the kernel.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <span>

#include "platform/fileprovider/host/ErrnoMapping.h"
#include "platform/fileprovider/host/StagingError.h"
#include "platform/fileprovider/host/fuse/CountedExtension.h"
#include "platform/fileprovider/host/fuse/MountedDomain.h"

namespace orvane::fileprovider::host {
namespace {

// The staging file starts from the cached copy, read through its open descriptor so that an
// eviction meanwhile cannot take it away.
std::filesystem::path pathOf(const CachedCopy& copy) { return "/proc/self/fd/" + std::to_string(copy.fd()); }

}  // namespace

// ---- the queue and its timer ----

std::shared_ptr<WriteBackQueue> MountedDomain::makeQueue() {
  WriteBackSetup setup;
  // Counted, so the destructor waits for every answer still on its way here.
  setup.extension = std::make_shared<CountedExtension>(
      extension_, [this] { callStarted(); }, [this] { callEnded(); });
  setup.replica = replica_;
  setup.staging = staging_;
  setup.isKeepLocal = [keep = settings_.keepLocal](std::string_view name) { return keep && keep(name); };
  setup.clock = settings_.clock;
  setup.keptFolder =
      settings_.keptFolder.empty() ? settings_.stagingFolder.parent_path() / "kept" : settings_.keptFolder;
  setup.settle = settings_.settle;
  // The bytes sent are the version the service made of them: reading the file next needs no download.
  setup.keepSent = [this](const ItemPtr& item, const std::filesystem::path& bytes) {
    cache_.insert(item->itemIdentifier(), item->itemVersion().contentVersion, bytes);
  };
  setup.backupFetching = [this](const ItemIdentifier& item) { return fetchingBackupOf(item); };
  WriteBackEvents events;
  events.sent = [this](Inode inode, const ItemIdentifier&, const ItemPtr& item, bool edit) {
    writeSent(inode, item, edit);
  };
  events.conflict = [this](Inode inode, const ItemPtr& item, const std::filesystem::path& kept) {
    writeConflicted(inode, item);
    if (settings_.keptAside) settings_.keptAside(kept);
  };
  events.failed = [this](Inode inode, const std::exception_ptr& error) { writeFailed(inode, error); };
  // The bytes are in the recovery folder (the queue logged where); the item shows the error.
  events.rescued = [this](Inode inode, const std::exception_ptr& error, const std::filesystem::path& kept) {
    noteAnswer(nullptr);
    noteError(inode, error);
    tellKernelEditWentAside(inode);
    if (settings_.keptAside) settings_.keptAside(kept);
  };
  events.interrupted = [this](Inode, const std::filesystem::path& kept) {
    if (settings_.keptAside) settings_.keptAside(kept);
  };
  events.deletedOnService = [this](Inode inode, const ItemIdentifier& identifier) {
    deletedOnService(inode, identifier);
  };
  events.wake = [this] { wakeWriteBack(); };
  return WriteBackQueue::make(std::move(setup), std::move(events));
}

std::optional<ContinuousClock::Instant> MountedDomain::writeBackStep() {
  const auto probe = settings_.clock->now() + settings_.probeInterval;
  // A read that found the service unreachable holds the journal too, until a probe gets through
  // or the extension says the error is resolved (which wakes the journal). Once the interval has
  // passed, the journal's own calls are the probe, if it has any to make.
  if (!queue_->offline() && reachability_.offline() && (queue_->idle(false) || !reachability_.mayCall())) {
    return probe;
  }
  // The journal's own probe: once its interval has passed, waiting writes go again; their answers
  // decide.
  if (queue_->offline() && reachability_.mayCall()) queue_->errorResolved();
  auto next = queue_->pump();
  if (queue_->offline()) next = next ? std::min(*next, probe) : probe;
  tellWriteBackWaiters();
  return next;
}

void MountedDomain::wakeWriteBack() {
  {
    std::lock_guard lock(timerMutex_);
    if (timer_) timer_->wake();
  }
  tellWriteBackWaiters();
}

void MountedDomain::tellWriteBackWaiters() {
  { std::lock_guard lock(writeBackMutex_); }
  writeBackChanged_.notify_all();
}

void MountedDomain::noteAnswer(const std::exception_ptr& error) {
  const bool wasOffline = reachability_.offline();
  reachability_.answered(error);
  if (wasOffline && !reachability_.offline()) {
    fetchBackupsLeftEmpty();
    queue_->errorResolved();
  }
}

void MountedDomain::writeSent(Inode inode, const ItemPtr& item, bool edit) {
  noteAnswer(nullptr);
  noteError(inode, nullptr);
  if (edit) {
    std::lock_guard lock(fetchMutex_);
    conflicts_.erase(inode);
  }
  try {
    // Removed here while it was being sent: the queue deletes it on the service, under the
    // identifier the inode takes now.
    if (!replica_->item(inode)) {
      replica_->rebind(item->itemIdentifier(), inode, false);
      return;
    }
    // A created file's row takes its real identifier; the kernel keeps the inode it knows.
    tellKernel(replica_->rebind(item->itemIdentifier(), inode, false));
    tellKernel(replica_->applyAnswers({item}, {}));
    // The write being answered is still staged; a later one would be open or pending.
    const auto latest = replica_->stagedWrite(inode);
    const bool edited = latest && latest->state != StagedState::sending;
    // Times set on the sent content belong to the version it made.
    if (!edited) replica_->settleUserTimes(inode, item->itemVersion().contentVersion);
  } catch (const std::exception& e) {
    log_.error(std::string("orvane fileprovider: the replica could not take a written item: ") + e.what());
  }
}

void MountedDomain::writeConflicted(Inode inode, const ItemPtr& item) {
  noteAnswer(nullptr);
  {
    std::lock_guard lock(fetchMutex_);
    conflicts_.insert(inode);
    lastErrors_.erase(inode);  // an earlier failure is not what the file shows now
  }
  try {
    cache_.drop(item->itemIdentifier());
    contentChanges(inode);
    tellKernel(replica_->applyAnswers({item}, {}));
    tellKernelEditWentAside(inode);
  } catch (const std::exception& e) {
    log_.error(std::string("orvane fileprovider: the replica could not take a conflicted item: ") + e.what());
  }
}

void MountedDomain::writeFailed(Inode inode, const std::exception_ptr& error) {
  noteAnswer(error);
  noteError(inode, error);
}

bool MountedDomain::conflicted(Inode inode) const {
  std::lock_guard lock(fetchMutex_);
  return conflicts_.contains(inode);
}

// ---- handles ----

std::uint64_t MountedDomain::addWriteHandle(StagingHandle handle) {
  std::lock_guard lock(filesMutex_);
  const std::uint64_t fh = ++handles_;
  writes_[fh] = handle;
  return fh;
}

bool MountedDomain::whenNoneOpenForWriting(std::function<void()> then) {
  std::lock_guard lock(filesMutex_);
  if (writes_.empty()) return false;
  writersClosed_ = std::move(then);
  return true;
}

std::optional<StagingHandle> MountedDomain::writeHandle(std::uint64_t fh) {
  std::lock_guard lock(filesMutex_);
  if (auto it = writes_.find(fh); it != writes_.end()) return it->second;
  return std::nullopt;
}

std::shared_ptr<const CachedCopy> MountedDomain::openStaged(const StagedWrite& write) {
  const int fd = ::open(staging_->fileOf(write).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;  // sent meanwhile: the cache or the service has it
  struct stat st {};
  ::fstat(fd, &st);
  return std::make_shared<CachedCopy>(fd, static_cast<std::uint64_t>(st.st_size), nullptr);
}

// ---- the handlers ----

void MountedDomain::openForWrite(fuse_req_t req, fuse_ino_t ino, fuse_file_info fi) {
  try {
    auto item = replica_->item(ino);
    if (!item) return (void)fuse_reply_err(req, ENOENT);
    if (item->isFolder) return (void)fuse_reply_err(req, EISDIR);
    if (!item->capabilities.contains(capability::allowsWriting)) return (void)fuse_reply_err(req, EACCES);
    // Truncated, or staged already: the staging area has what it needs.
    if ((fi.flags & O_TRUNC) != 0 || replica_->stagedWrite(ino)) return stageOpen(req, *item, fi, nullptr);
    if (auto copy = cache_.open(item->identifier, item->version.contentVersion)) {
      return stageOpen(req, *item, fi, copy.get());
    }
    if (!reachability_.mayCall()) return (void)fuse_reply_err(req, unreachableErrno());
    const auto ticket = pending_.hold(req, settings_.contentTimeLimit, EIO);
    if (!ticket) return;
    joinFetch(*item, Waiter{*ticket, fi, true});
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::stageOpen(fuse_req_t req, const ReplicaItem& item, fuse_file_info fi, const CachedCopy* copy) {
  try {
    const auto path = replica_->path(item.inode);
    if (!path) return (void)fuse_reply_err(req, ENOENT);
    WriteOpen request{item.inode, item.identifier, *path, item.version, std::nullopt, (fi.flags & O_TRUNC) != 0};
    if (copy) request.cacheFile = pathOf(*copy);
    contentChanges(item.inode);
    const StagedOpen opened = queue_->openForWrite(request);
    fi.fh = addWriteHandle(opened.handle);
    fi.keep_cache = 0;
    fi.direct_io = 0;
    if (fuse_reply_open(req, &fi) != 0) release(nullptr, item.inode, fi.fh);
  } catch (const StagingError& e) {
    // The staged copy seen was sent meanwhile: start again from the cache or the service.
    if (e.kind == StagingError::Kind::noContents && !copy) return openForWrite(req, item.inode, fi);
    fuse_reply_err(req, errnoFor(std::current_exception()));
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::create(fuse_req_t req, fuse_ino_t parent, std::string name, mode_t, fuse_file_info fi) {
  try {
    auto folder = replica_->item(parent);
    if (const int refused = addingRefused(folder, parent, name)) return (void)fuse_reply_err(req, refused);
    const auto folderPath = replica_->path(parent);
    if (!folderPath) return (void)fuse_reply_err(req, ENOENT);
    const StagedOpen opened =
        queue_->create(*folderPath / name, [&](Inode made) { replica_->addLocalFile(made, *folder, name); });
    const Inode inode = opened.write.inode;
    // Under the name a held item left: the file is that item's next version, so the item shows
    // here and its old name stays a local file.
    if (!opened.write.provisional) {
      const auto former = replica_->inodeOf(opened.write.identifier);
      tellKernel(replica_->rebind(opened.write.identifier, inode, true));
      if (former && *former != inode) keepBytesAside(opened.write.identifier, *former);
    }
    const auto item = replica_->item(inode);
    fi.fh = addWriteHandle(opened.handle);
    fi.keep_cache = 0;
    fi.direct_io = 0;
    fuse_entry_param entry{};
    entry.ino = inode;
    entry.attr = attributes(*item);
    entry.attr_timeout = settings_.attributeTimeout.count();
    entry.entry_timeout = settings_.entryTimeout.count();
    lookups_.add(inode);
    if (fuse_reply_create(req, &entry, &fi) != 0) {
      lookups_.forget(inode, 1);
      release(nullptr, inode, fi.fh);
    }
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::write(fuse_req_t req, fuse_ino_t, const char* data, std::size_t size, off_t offset,
                          std::uint64_t fh) {
  const auto handle = writeHandle(fh);
  if (!handle) return (void)fuse_reply_err(req, EBADF);
  try {
    const std::size_t written =
        staging_->write(*handle, static_cast<std::uint64_t>(offset), std::span<const char>(data, size));
    fuse_reply_write(req, written);
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::setattr(fuse_req_t req, fuse_ino_t ino, struct stat attr, int toSet,
                            std::optional<std::uint64_t> fh) {
  try {
    auto item = replica_->item(ino);
    if (!item) return (void)fuse_reply_err(req, ENOENT);
    if ((toSet & FUSE_SET_ATTR_SIZE) != 0) {
      if (item->isFolder) return (void)fuse_reply_err(req, EISDIR);
      const auto size = static_cast<std::uint64_t>(attr.st_size);
      if (const auto handle = fh ? writeHandle(*fh) : std::nullopt) {
        staging_->truncate(*handle, size);
      } else {
        return truncateUnopened(req, *item, size);
      }
    }
    if ((toSet & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME)) != 0) setTimes(*item, attr, toSet);
    // Modes and owners are the service's to say: they stay as they show.
    const struct stat st = attributes(*item);
    fuse_reply_attr(req, &st, settings_.attributeTimeout.count());
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::setTimes(const ReplicaItem& item, const struct stat& attr, int toSet) {
  const auto now = std::chrono::system_clock::now();
  auto timeOf = [&](const timespec& t, int setNow) {
    if ((toSet & setNow) != 0) return now;
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
  };
  const struct stat shown = attributes(item);
  UserTimes times;
  times.accessed = (toSet & FUSE_SET_ATTR_ATIME) != 0 ? timeOf(attr.st_atim, FUSE_SET_ATTR_ATIME_NOW)
                                                      : timeOf(shown.st_atim, 0);
  times.modified = (toSet & FUSE_SET_ATTR_MTIME) != 0 ? timeOf(attr.st_mtim, FUSE_SET_ATTR_MTIME_NOW)
                                                      : timeOf(shown.st_mtim, 0);
  // Set on a staged write: its answer names the content version they belong to.
  if (item.isFolder || !replica_->stagedWrite(item.inode)) times.contentVersion = item.version.contentVersion;
  replica_->setUserTimes(item.inode, times);
}

void MountedDomain::contentChanges(Inode inode) {
  if (replica_->userTimes(inode)) replica_->dropUserTimes(inode);
}

void MountedDomain::truncateUnopened(fuse_req_t req, const ReplicaItem& item, std::uint64_t size) {
  if (!item.capabilities.contains(capability::allowsWriting)) return (void)fuse_reply_err(req, EACCES);
  if (size == 0 || replica_->stagedWrite(item.inode)) return truncateStaged(req, item, size, nullptr);
  if (auto copy = cache_.open(item.identifier, item.version.contentVersion)) {
    return truncateStaged(req, item, size, copy.get());
  }
  // Shortening a file this machine does not hold needs its bytes first: not while offline.
  if (!reachability_.mayCall()) return (void)fuse_reply_err(req, unreachableErrno());
  const auto ticket = pending_.hold(req, settings_.contentTimeLimit, EIO);
  if (!ticket) return;
  Waiter waiter{*ticket, fuse_file_info{}, true};
  waiter.truncateTo = size;
  joinFetch(item, waiter);
}

void MountedDomain::truncateStaged(fuse_req_t req, const ReplicaItem& item, std::uint64_t size,
                                   const CachedCopy* copy) {
  try {
    const auto path = replica_->path(item.inode);
    if (!path) return (void)fuse_reply_err(req, ENOENT);
    WriteOpen request{item.inode, item.identifier, *path, item.version, std::nullopt, size == 0};
    if (copy) request.cacheFile = pathOf(*copy);
    contentChanges(item.inode);
    // As an open, a truncate and a release would: the settle period starts now.
    const StagedOpen opened = queue_->openForWrite(request);
    try {
      staging_->truncate(opened.handle, size);
    } catch (...) {
      queue_->release(opened.handle);
      throw;
    }
    queue_->release(opened.handle);
    const struct stat st = attributes(item);
    fuse_reply_attr(req, &st, settings_.attributeTimeout.count());
  } catch (const StagingError& e) {
    if (e.kind == StagingError::Kind::noContents && !copy) {
      if (auto current = replica_->item(item.inode)) return truncateUnopened(req, *current, size);
      return (void)fuse_reply_err(req, ENOENT);
    }
    fuse_reply_err(req, errnoFor(std::current_exception()));
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::fsync(fuse_req_t req, fuse_ino_t, bool, std::uint64_t fh) {
  // Durable here, and nothing sent: editors fsync a temporary file just before renaming it.
  const auto handle = writeHandle(fh);
  if (!handle) return (void)fuse_reply_err(req, 0);  // a cached copy has nothing to make durable
  try {
    staging_->sync(*handle);
    fuse_reply_err(req, 0);
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::fsyncdir(fuse_req_t req, fuse_ino_t) {
  // git and editors fsync the folder after a rename: the journalled change must reach the disk.
  try {
    staging_->syncNames();
    fuse_reply_err(req, 0);
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

}  // namespace orvane::fileprovider::host
