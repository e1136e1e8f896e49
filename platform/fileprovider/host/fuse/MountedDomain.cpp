// Names and attributes: every answer from the replica alone. Also the domain's life: mounting,
// the enumerator's signals and the kernel notifications their changes make.

#include "platform/fileprovider/host/fuse/MountedDomain.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fileprovider/host/ErrnoMapping.h"
#include "platform/fileprovider/host/FileMode.h"

namespace orvane::fileprovider::host {
namespace {

timespec timespecOf(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  return timespec{static_cast<time_t>(seconds.count()),
                  static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
}

// Children read from the replica per query: as many as a reply of size bytes holds at most (all
// names one byte long), so one query fills the kernel's buffer with few rows read for nothing.
std::size_t mostEntries(fuse_req_t req, std::size_t size) {
  const fuse_entry_param shortest{};
  return size / fuse_add_direntry_plus(req, nullptr, 0, "x", &shortest, 0) + 1;
}

// A handler's failure that is not the extension's: the replica's database, most likely.
void replyFailure(fuse_req_t req) { fuse_reply_err(req, errnoFor(std::current_exception())); }

}  // namespace

MountedDomain::MountedDomain(std::shared_ptr<ReplicatedExtension> extension, MountedDomainSettings settings)
    : settings_(std::move(settings)),
      extension_(std::move(extension)),
      uid_(::getuid()),
      gid_(::getgid()),
      replica_(std::make_shared<Replica>(settings_.replicaFile, settings_.stagingFolder)),
      cache_(settings_.cacheFolder, settings_.cacheCap),
      reachability_(settings_.clock, settings_.probeInterval),
      thumbnails_(makeThumbnails(extension_, settings_)),
      staging_(std::make_shared<StagingArea>(replica_, settings_.stagingFolder)),
      queue_(makeQueue()) {
  lastSignal_ = 1;  // the updater's first run
  updater_ = std::make_unique<ReplicaUpdater>(
      extension_, replica_, [this](const ReplicaChanges& changes) { tellKernel(changes); },
      [this](const ReplicaUpdater::Run& run) { runEnded(run); }, settings_.enumerationTimeLimit);
  {
    std::lock_guard lock(timerMutex_);
    timer_ = std::make_unique<WriteBackTimer>(settings_.clock, [this] { return writeBackStep(); });
  }
  // A backup whose bytes the last run was still fetching when it stopped gets them now, before
  // the journal sends the versions that follow them.
  fetchBackupsLeftEmpty();
  // What the last run left in the journal goes once more, as it was.
  queue_->resume();
}

MountedDomain::~MountedDomain() {
  unmount();
  std::unique_ptr<WriteBackTimer> timer;
  {
    std::lock_guard lock(timerMutex_);
    timer = std::move(timer_);
  }
  timer.reset();  // outside the lock: a last step may still wake it
  updater_.reset();
  std::unique_lock lock(callsMutex_);
  callsEnded_.wait(lock, [&] { return callsOut_ == 0; });
}

void MountedDomain::mount(const std::filesystem::path& mountPoint, const std::string& fsName) {
  mountPoint_ = std::filesystem::absolute(mountPoint);
  auto session = std::make_unique<FuseSession>(*this, mountPoint, fsName);
  auto invalidation = std::make_unique<KernelInvalidation>(KernelNotifications::forSession(session->session()),
                                                           [this](fuse_ino_t ino) { return lookups_.known(ino); });
  std::lock_guard lock(sessionMutex_);
  session_ = std::move(session);
  invalidation_ = std::move(invalidation);
}

void MountedDomain::unmount() {
  std::unique_ptr<FuseSession> session;
  std::unique_ptr<KernelInvalidation> invalidation;
  {
    std::lock_guard lock(sessionMutex_);
    session = std::move(session_);
    invalidation = std::move(invalidation_);
  }
  // Notifications first: they need the session. Then the answers still owed, while it is there.
  invalidation.reset();
  if (session) pending_.close();
  session.reset();
}

void MountedDomain::abandon() {
  queue_->abandon();
  {
    std::lock_guard lock(fetchMutex_);
    abandoned_ = true;
  }
  unmount();
  std::unique_ptr<WriteBackTimer> timer;
  {
    std::lock_guard lock(timerMutex_);
    timer = std::move(timer_);
  }
  timer.reset();
  updater_.reset();
}

void MountedDomain::signalEnumerator() {
  const std::uint64_t number = updater_->signal();
  std::lock_guard lock(callsMutex_);
  lastSignal_ = std::max(lastSignal_, number);
}

void MountedDomain::errorResolved() {
  reachability_.errorResolved();
  fetchBackupsLeftEmpty();  // before the journal sends the versions that follow them
  queue_->errorResolved();
  signalEnumerator();
}

bool MountedDomain::waitUntilWrittenBack(std::chrono::milliseconds limit) {
  {
    std::unique_lock lock(writeBackMutex_);
    auto settled = [&] {
      {
        std::lock_guard files(filesMutex_);
        if (!writes_.empty()) return false;
      }
      // A version waiting for a backup's bytes goes once they are here.
      return !fetchingBackupOf({}) && queue_->settled();
    };
    if (!writeBackChanged_.wait_for(lock, limit, settled)) return false;
  }
  std::lock_guard lock(sessionMutex_);
  if (invalidation_) invalidation_->flush();
  return true;
}

bool MountedDomain::waitUntilQuiet(const std::function<std::size_t()>& heldAtService,
                                   std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  auto quiet = [&] {
    {
      std::lock_guard files(filesMutex_);
      if (!writes_.empty()) return false;
    }
    // A read that found the service unreachable holds the journal (writeBackStep).
    if (!queue_->idle(reachability_.offline())) return false;
    std::size_t out = 0;
    {
      std::lock_guard calls(callsMutex_);
      out = static_cast<std::size_t>(callsOut_);
    }
    return out == heldAtService();
  };
  std::unique_lock lock(writeBackMutex_);
  // The service's gate tells nobody when it holds a request: look again now and then.
  while (!quiet()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    writeBackChanged_.wait_for(lock, std::chrono::milliseconds(5));
  }
  lock.unlock();
  std::lock_guard session(sessionMutex_);
  if (invalidation_) invalidation_->flush();
  return true;
}

bool MountedDomain::waitUntilCurrent(std::chrono::milliseconds limit) {
  {
    std::unique_lock lock(callsMutex_);
    const std::uint64_t target = lastSignal_;
    if (!callsEnded_.wait_for(lock, limit, [&] { return covered_ >= target; })) return false;
  }
  std::lock_guard lock(sessionMutex_);
  if (invalidation_) invalidation_->flush();
  return true;
}

void MountedDomain::runEnded(const ReplicaUpdater::Run& run) {
  {
    std::lock_guard lock(callsMutex_);
    covered_ = std::max(covered_, run.covers);
  }
  callsEnded_.notify_all();
}

void MountedDomain::tellKernel(const ReplicaChanges& changes) {
  std::lock_guard lock(sessionMutex_);
  if (!invalidation_) return;  // not mounted: the kernel holds nothing
  for (const auto& entry : changes.namesGone) invalidation_->nameChanged(entry.parent, entry.name);
  for (const auto& gone : changes.deleted) invalidation_->deleted(gone.parent, gone.inode, gone.name);
  for (Inode inode : changes.attributesChanged) invalidation_->attributesChanged(inode, false);
  for (Inode inode : changes.contentChanged) invalidation_->attributesChanged(inode, true);
  // A folder's pages are its listing.
  for (Inode inode : changes.listingsChanged) invalidation_->attributesChanged(inode, true);
}

void MountedDomain::tellKernelEditWentAside(Inode inode) {
  ReplicaChanges stale;
  stale.contentChanged.push_back(inode);
  tellKernel(stale);
}

void MountedDomain::callStarted() {
  std::lock_guard lock(callsMutex_);
  ++callsOut_;
}

void MountedDomain::callEnded() {
  // Under the lock: once the count reaches zero the destructor may go on and end the condition.
  std::lock_guard lock(callsMutex_);
  --callsOut_;
  callsEnded_.notify_all();
}

void MountedDomain::init(fuse_conn_info* conn) {
  // Every listing comes with attributes: there is no plain readdir to fall back on.
  conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
  if (conn->capable & FUSE_CAP_SPLICE_WRITE) conn->want |= FUSE_CAP_SPLICE_WRITE;
  if (conn->capable & FUSE_CAP_SPLICE_MOVE) conn->want |= FUSE_CAP_SPLICE_MOVE;
}

MountedDomain::StagedNames MountedDomain::stagedNames() const {
  StagedNames names;
  // In row order, so the latest write of an inode is the one kept.
  std::vector<StagedWrite> writes = replica_->stagedWrites();
  std::sort(writes.begin(), writes.end(), [](const StagedWrite& a, const StagedWrite& b) { return a.row < b.row; });
  for (auto& write : writes) names[write.inode] = std::move(write.stagingName);
  return names;
}

struct stat MountedDomain::attributes(const ReplicaItem& item) const {
  StagedNames staged;
  if (!item.isFolder) {
    if (auto write = replica_->stagedWrite(item.inode)) staged[item.inode] = write->stagingName;
  }
  std::map<Inode, UserTimes> times;
  if (auto set = replica_->userTimes(item.inode)) times.emplace(item.inode, *set);
  return attributes(item, staged, times);
}

struct stat MountedDomain::attributes(const ReplicaItem& item, const StagedNames& staged,
                                      const std::map<Inode, UserTimes>& times) const {
  struct stat st {};
  st.st_ino = item.inode;
  st.st_mode = fileMode(item.capabilities, item.isFolder);
  st.st_nlink = item.isFolder ? 2 : 1;
  st.st_uid = uid_;
  st.st_gid = gid_;
  st.st_size = static_cast<off_t>(item.size.value_or(0));
  st.st_blksize = 4096;
  st.st_mtim = st.st_ctim = st.st_atim = timespecOf(item.contentSeenAt);
  // Only bytes on this machine take room: a staged write, else the cached copy. A staged write
  // is what the file is now: its size and time show.
  std::uint64_t local = 0;
  if (!item.isFolder) {
    struct stat stagedFile {};
    if (auto write = staged.find(item.inode);
        write != staged.end() && ::stat((settings_.stagingFolder / write->second).c_str(), &stagedFile) == 0) {
      local = static_cast<std::uint64_t>(stagedFile.st_size);
      st.st_size = stagedFile.st_size;
      st.st_mtim = st.st_ctim = st.st_atim = stagedFile.st_mtim;
    } else if (auto cached = cache_.cachedSize(item.identifier, item.version.contentVersion)) {
      local = *cached;
    }
  }
  st.st_blocks = static_cast<blkcnt_t>((local + 511) / 512);
  // Times the user set stay while the content is the one they were set on.
  if (auto set = times.find(item.inode); set != times.end()) {
    const UserTimes& t = set->second;
    const bool current = t.contentVersion ? *t.contentVersion == item.version.contentVersion
                                          : staged.contains(item.inode);
    if (current) {
      st.st_atim = timespecOf(t.accessed);
      st.st_mtim = timespecOf(t.modified);
    }
  }
  return st;
}

void MountedDomain::replyEntry(fuse_req_t req, const ReplicaItem& item) {
  fuse_entry_param entry{};
  entry.ino = item.inode;
  entry.attr = attributes(item);
  entry.attr_timeout = settings_.attributeTimeout.count();
  entry.entry_timeout = settings_.entryTimeout.count();
  lookups_.add(item.inode);
  // The kernel took no reference when the reply did not reach it (the request was interrupted).
  if (fuse_reply_entry(req, &entry) != 0) lookups_.forget(item.inode, 1);
}

void MountedDomain::lookup(fuse_req_t req, fuse_ino_t parent, std::string name) {
  try {
    auto item = replica_->child(parent, name);
    // No negative entry: a name that appears later is found without waiting for a timeout.
    if (!item) return (void)fuse_reply_err(req, typedNameErrno(name) == ENAMETOOLONG ? ENAMETOOLONG : ENOENT);
    replyEntry(req, *item);
  } catch (...) {
    replyFailure(req);
  }
}

void MountedDomain::forget(fuse_ino_t ino, std::uint64_t nlookup) { lookups_.forget(ino, nlookup); }

void MountedDomain::getattr(fuse_req_t req, fuse_ino_t ino) {
  try {
    auto item = replica_->item(ino);
    if (!item) return (void)fuse_reply_err(req, ENOENT);
    const struct stat st = attributes(*item);
    fuse_reply_attr(req, &st, settings_.attributeTimeout.count());
  } catch (...) {
    replyFailure(req);
  }
}

void MountedDomain::opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info fi) {
  try {
    auto item = replica_->item(ino);
    if (!item) return (void)fuse_reply_err(req, ENOENT);
    if (!item->isFolder) return (void)fuse_reply_err(req, ENOTDIR);
    {
      std::lock_guard lock(filesMutex_);
      fi.fh = ++handles_;
      directories_[fi.fh] = DirectoryHandle{};
    }
    // The kernel keeps the listing until the folder changes: through the mount (it notices by
    // itself) or behind its back (the replica's listing changes invalidate the folder's inode).
    fi.cache_readdir = 1;
    fi.keep_cache = 1;
    if (fuse_reply_open(req, &fi) != 0) {
      std::lock_guard lock(filesMutex_);
      directories_.erase(fi.fh);
    }
  } catch (...) {
    replyFailure(req);
  }
}

void MountedDomain::readdirplus(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, std::uint64_t fh) {
  try {
    auto folder = replica_->item(ino);
    if (!folder) return (void)fuse_reply_err(req, ENOENT);
    std::optional<ListingCursor> cursor;
    bool continues = false;
    {
      std::lock_guard lock(filesMutex_);
      auto it = directories_.find(fh);
      if (it == directories_.end()) return (void)fuse_reply_err(req, EBADF);
      continues = it->second.nextOffset == offset && offset > 2;
      if (continues) cursor = it->second.cursor;
    }
    std::string buffer(size, '\0');
    std::size_t used = 0;
    off_t next = offset;
    // Adds one entry; false when the buffer is full.
    auto add = [&](const std::string& name, const fuse_entry_param& entry) {
      const std::size_t need = fuse_add_direntry_plus(req, buffer.data() + used, size - used, name.c_str(), &entry,
                                                      next + 1);
      if (need > size - used) return false;
      used += need;
      ++next;
      return true;
    };
    auto dotEntry = [&](Inode inode) {
      fuse_entry_param entry{};
      entry.ino = inode;
      entry.attr.st_ino = inode;
      entry.attr.st_mode = S_IFDIR;
      return entry;
    };
    bool full = false;
    if (next == 0) full = !add(".", dotEntry(ino));
    if (!full && next == 1) full = !add("..", dotEntry(folder->parentInode == 0 ? ino : folder->parentInode));
    // A handle read from elsewhere than where it stopped (a seek) starts over and skips ahead.
    off_t skip = continues ? 0 : std::max<off_t>(next - 2, 0);
    std::vector<ThumbnailCandidate> listedFiles;
    const StagedNames staged = stagedNames();
    const std::map<Inode, UserTimes> times = replica_->userTimes();
    const std::size_t listingPage = mostEntries(req, size);
    while (!full) {
      auto page = replica_->children(ino, cursor, listingPage);
      for (const auto& child : page) {
        if (skip > 0) {
          --skip;
          cursor = ListingCursor::after(child);
          continue;
        }
        fuse_entry_param entry{};
        entry.ino = child.inode;
        entry.attr = attributes(child, staged, times);
        entry.attr_timeout = settings_.attributeTimeout.count();
        entry.entry_timeout = settings_.entryTimeout.count();
        if (!add(child.filename, entry)) {
          full = true;
          break;
        }
        // The kernel takes a reference to every entry but "." and "..".
        lookups_.add(child.inode);
        if (thumbnails_ && !child.isFolder) {
          listedFiles.push_back({child.identifier, child.filename, entry.attr.st_mtim.tv_sec});
        }
        cursor = ListingCursor::after(child);
      }
      if (page.size() < listingPage) break;
    }
    {
      std::lock_guard lock(filesMutex_);
      if (auto it = directories_.find(fh); it != directories_.end()) it->second = DirectoryHandle{next, cursor};
    }
    // Queued before the reply, so a listing that returned has offered its files.
    if (!listedFiles.empty()) offerThumbnails(ino, std::move(listedFiles));
    fuse_reply_buf(req, buffer.data(), used);
  } catch (...) {
    replyFailure(req);
  }
}

void MountedDomain::releasedir(fuse_req_t req, fuse_ino_t, std::uint64_t fh) {
  {
    std::lock_guard lock(filesMutex_);
    directories_.erase(fh);
  }
  fuse_reply_err(req, 0);
}

void MountedDomain::statfs(fuse_req_t req, fuse_ino_t) {
  // The room the cache has is the room downloads and staged writes have.
  struct statvfs st {};
  if (::statvfs(settings_.cacheFolder.c_str(), &st) != 0) st = {};
  st.f_namemax = 255;
  fuse_reply_statfs(req, &st);
}

}  // namespace orvane::fileprovider::host
