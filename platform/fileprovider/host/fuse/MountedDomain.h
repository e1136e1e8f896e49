#pragma once

// One domain as a mounted file system: the kernel's requests answered from the domain's replica,
// its content cache and its extension.
//
// - Names and attributes (lookup, getattr, readdirplus, statfs) come from the replica alone and
//   never wait on the extension. The replica is kept current by a ReplicaUpdater; each change
//   list it applies goes to the kernel through a KernelInvalidation, so kernel timeouts of any
//   length stay correct.
// - open for reading serves the cached copy of the current content version (keep_cache) or asks
//   the extension for the contents, one fetch per item shared by concurrent opens; the answer
//   comes later from the fetch's completion. Reads splice from the cached copy.
// - mkdir, rename, unlink and rmdir change the replica and are answered at once; the write-back
//   queue journals each (stored before the answer) and sends it in the background as
//   createItem, modifyItem or deleteItem, in order; its answers go into the replica. Only the
//   deletion of a backup name an editor stepped a synced file aside under, with no new file
//   under the old name, still answers after the service.
// - After an answer saying the service is unreachable, calls that need it fail at once until
//   errorResolved() or a probe (Reachability.h); listings and cached reads go on.
// - Writes are local first: an open for writing, a create, a truncate make a staging file (a
//   copy of the cached content unless truncated; an uncached file is fetched first), writes and
//   reads of it go there, and after the last release and a settle period the write-back queue
//   sends it (WriteBackQueue.h), driven by a timer thread on the injected clock. A staged file
//   shows its staged size and time. Renames and unlinks ask the queue first (editors' atomic
//   saves, keep-local names); only what it declines becomes a namespace call.
// - A listing offers its files to a ThumbnailPrefetcher (when settings name a thumbnail cache),
//   which fills the file managers' thumbnail cache in the background.
//
// Sections and their files: names and attributes (MountedDomain.cpp), contents
// (MountedDomainContent.cpp), namespace changes (MountedDomainNamespace.cpp), extended attributes
// (MountedDomainXattr.cpp), writes and their sending (MountedDomainWrites.cpp), thumbnails
// (MountedDomainThumbnails.cpp).
//
// Threads: FUSE workers call the FuseFileSystem methods, the extension's threads its completions,
// the host's manager signalEnumerator() and errorResolved(); all may run at once. The destructor
// unmounts, stops the write-back timer, then waits for the extension calls still out; staged
// writes not yet sent stay in the journal for the next start. Lock order: sessionMutex_, then any
// other; writeBackMutex_, then filesMutex_ or the queue's; no two others are ever held together.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/concurrency/ContinuousClock.h"
#include "platform/fileprovider/ReplicatedExtension.h"
#include "platform/fileprovider/host/ContentCache.h"
#include "platform/fileprovider/host/Reachability.h"
#include "platform/fileprovider/host/Replica.h"
#include "platform/fileprovider/host/ReplicaUpdater.h"
#include "platform/fileprovider/host/StagingArea.h"
#include "platform/fileprovider/host/ThumbnailPrefetcher.h"
#include "platform/fileprovider/host/WriteBackQueue.h"
#include "platform/fileprovider/host/WriteBackTimer.h"
#include "platform/fileprovider/host/fuse/FuseFileSystem.h"
#include "platform/fileprovider/host/fuse/FuseSession.h"
#include "platform/fileprovider/host/fuse/InodeLookups.h"
#include "platform/fileprovider/host/fuse/KernelInvalidation.h"
#include "platform/fileprovider/host/fuse/PendingReplies.h"
#include "platform/log/Log.h"

namespace orvane::fileprovider::host {

struct MountedDomainSettings {
  std::filesystem::path replicaFile;    // FileProvider/<domain>/replica.sqlite
  std::filesystem::path stagingFolder;  // FileProvider/<domain>/staging
  std::filesystem::path cacheFolder;    // Caches/FileProvider/<domain>
  std::uint64_t cacheCap = ContentCache::defaultCap;
  // How long the kernel may keep names and attributes without asking again.
  std::chrono::duration<double> entryTimeout = std::chrono::seconds(10);
  std::chrono::duration<double> attributeTimeout = std::chrono::seconds(10);
  std::chrono::milliseconds namespaceTimeLimit = std::chrono::seconds(60);
  // How long an open waits for contents from the network before it fails EIO (the fetch goes on
  // and fills the cache for the next open).
  std::chrono::milliseconds contentTimeLimit = std::chrono::seconds(20);
  std::chrono::milliseconds enumerationTimeLimit = std::chrono::seconds(60);
  std::chrono::nanoseconds probeInterval = std::chrono::seconds(30);
  std::shared_ptr<const ContinuousClock> clock = ContinuousClock::system();
  // Names the extension never sees (shown "local-only"); none when empty.
  std::function<bool(std::string_view name)> keepLocal;
  // The decoration the extension puts on a conflicted item.
  std::string conflictDecoration;
  // The folder holding the file managers' "thumbnails" ($XDG_CACHE_HOME); none: no thumbnails.
  std::optional<std::filesystem::path> thumbnailCacheHome;
  ThumbnailPrefetcher::Limits thumbnailLimits{};
  // Where a local edit goes when the service's version wins (the log names the file); beside the
  // staging folder if empty, where a removal of the domain would delete it.
  std::filesystem::path keptFolder;
  // Told once per file put there (after a conflict, an item gone on the service, an edit open
  // when the host stopped), on the write path's thread; none when empty.
  std::function<void(const std::filesystem::path& kept)> keptAside;
  // How long a closed file waits for more changes before it is sent.
  std::chrono::milliseconds settle = std::chrono::seconds(1);
};

class MountedDomain final : public FuseFileSystem {
 public:
  // Opens the replica and the cache and starts the first enumeration; mounts nothing yet.
  MountedDomain(std::shared_ptr<ReplicatedExtension> extension, MountedDomainSettings settings);
  ~MountedDomain() override;
  MountedDomain(const MountedDomain&) = delete;
  MountedDomain& operator=(const MountedDomain&) = delete;

  // Once per object. Throws FuseSessionError.
  void mount(const std::filesystem::path& mountPoint, const std::string& fsName);
  // Opens still waiting for a fetch and namespace calls still waiting for the extension are
  // answered EIO; the work goes on. Idempotent.
  void unmount();

  // Stops as a killed host would, for a test of what the next one makes of it: detached, nothing
  // more sent or enumerated, and the answers still to come (the journal's, fetches') dropped, so
  // the replica, the journal and the staging area stay as they stood. Only the destructor may
  // follow; it still waits for the calls out.
  void abandon();

  // The extension's signals, through the host's domain manager. Return at once.
  void signalEnumerator();
  void errorResolved();

  // Blocks until every signal so far has been enumerated and what it changed has reached the
  // kernel; false when that took longer than limit.
  bool waitUntilCurrent(std::chrono::milliseconds limit);
  // Blocks until no file is open for writing (the kernel releases a file after close() returns)
  // and no staged write is being sent or due now (what waits for its settle period, a retry or
  // the network does not count), no backup's bytes are on their way (a version waits for them),
  // and what the sent ones changed has reached the kernel; false when that took longer than limit.
  bool waitUntilWrittenBack(std::chrono::milliseconds limit);
  // For a test that holds the service's requests: blocks until no file is open for writing, the
  // journal has nothing to send now and no answer is being taken in, and the calls still with the
  // extension are as many as heldAtService() says the service holds; false past limit.
  bool waitUntilQuiet(const std::function<std::size_t()>& heldAtService, std::chrono::milliseconds limit);
  // Keeps then for the release that closes the last file open for writing, which calls it on its
  // FUSE thread once it replied, and returns true; returns false, keeping nothing, when no file is
  // open for writing now. A later call replaces a then not yet called.
  bool whenNoneOpenForWriting(std::function<void()> then);
  const Replica& replica() const { return *replica_; }
  bool offline() const { return reachability_.offline(); }
  // Blocks until the thumbnails of every listing so far are stored or given up; false past limit.
  bool waitForThumbnails(std::chrono::milliseconds limit);

  // ---- FuseFileSystem ----
  void init(fuse_conn_info* conn) override;
  void lookup(fuse_req_t req, fuse_ino_t parent, std::string name) override;
  void forget(fuse_ino_t ino, std::uint64_t nlookup) override;
  void getattr(fuse_req_t req, fuse_ino_t ino) override;
  void setattr(fuse_req_t req, fuse_ino_t ino, struct stat attr, int toSet, std::optional<std::uint64_t> fh) override;
  void opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info fi) override;
  void readdirplus(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, std::uint64_t fh) override;
  void releasedir(fuse_req_t req, fuse_ino_t ino, std::uint64_t fh) override;
  void mkdir(fuse_req_t req, fuse_ino_t parent, std::string name, mode_t mode) override;
  void unlink(fuse_req_t req, fuse_ino_t parent, std::string name) override;
  void rmdir(fuse_req_t req, fuse_ino_t parent, std::string name) override;
  void rename(fuse_req_t req, fuse_ino_t parent, std::string name, fuse_ino_t newParent, std::string newName,
              unsigned int flags) override;
  void refuseSpecialFile(fuse_req_t req) override;
  void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info fi) override;
  void create(fuse_req_t req, fuse_ino_t parent, std::string name, mode_t mode, fuse_file_info fi) override;
  void read(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, std::uint64_t fh) override;
  void write(fuse_req_t req, fuse_ino_t ino, const char* data, std::size_t size, off_t offset,
             std::uint64_t fh) override;
  void flush(fuse_req_t req, fuse_ino_t ino, std::uint64_t fh) override;
  void fsync(fuse_req_t req, fuse_ino_t ino, bool dataOnly, std::uint64_t fh) override;
  void fsyncdir(fuse_req_t req, fuse_ino_t ino) override;
  void release(fuse_req_t req, fuse_ino_t ino, std::uint64_t fh) override;
  void statfs(fuse_req_t req, fuse_ino_t ino) override;
  void getxattr(fuse_req_t req, fuse_ino_t ino, std::string name, std::size_t size) override;
  void listxattr(fuse_req_t req, fuse_ino_t ino, std::size_t size) override;

 private:
  // Where a listing handle stands, so the next page continues from the last name given.
  struct DirectoryHandle {
    off_t nextOffset = 0;
    std::optional<ListingCursor> cursor;
  };
  // Opens waiting on one item's fetch.
  struct Waiter {
    PendingReplies::Ticket ticket;
    fuse_file_info fi;
    bool forWrite = false;  // the fetched copy is the staging file's start
    std::optional<std::uint64_t> truncateTo{};  // for a truncate of a file no one has open
  };
  struct Fetch {
    std::vector<Waiter> waiters;
    // A backup's bytes: the item whose current version they are, whose next version waits for them.
    ItemIdentifier backupOf{};
  };

  // ---- names and attributes (MountedDomain.cpp) ----
  // The staging file of every inode with a staged write, so a listing reads the journal once
  // rather than once per entry.
  using StagedNames = std::map<Inode, std::string>;
  StagedNames stagedNames() const;
  struct stat attributes(const ReplicaItem& item) const;
  // staged: as stagedNames() gave it, times: as Replica::userTimes(), for the same moment.
  struct stat attributes(const ReplicaItem& item, const StagedNames& staged,
                         const std::map<Inode, UserTimes>& times) const;
  // A write begins: times the user set on the old content go.
  void contentChanges(Inode inode);
  // Replies the entry and counts the kernel's new reference.
  void replyEntry(fuse_req_t req, const ReplicaItem& item);
  void tellKernel(const ReplicaChanges& changes);
  // The kernel's pages and size are an edit's that was kept aside: the file is the service's again.
  void tellKernelEditWentAside(Inode inode);
  void runEnded(const ReplicaUpdater::Run& run);
  // Counts an extension call out, so the destructor can wait for its completion.
  void callStarted();
  void callEnded();

  // ---- contents (MountedDomainContent.cpp) ----
  void joinFetch(const ReplicaItem& item, Waiter waiter);
  void fetchEnded(const ItemIdentifier& identifier, Inode inode, std::optional<std::filesystem::path> contents,
                  ItemPtr item, std::exception_ptr error);
  std::uint64_t addOpenFile(std::shared_ptr<const CachedCopy> copy);
  bool fetching(const ItemIdentifier& identifier) const;
  // Whether a backup's bytes are on their way from the item's current version (of any item when
  // item is empty).
  bool fetchingBackupOf(const ItemIdentifier& item) const;
  // The item's old name stays a local file of its own (an editor's backup, at inode former): it
  // keeps the item's bytes of the version it showed, from the cache or fetched now, while the
  // service's current version still holds them.
  void keepBytesAside(const ItemIdentifier& origin, Inode former);
  // Backups whose bytes could not be fetched when they were made (the service was unreachable,
  // or the host stopped before they came) fetch them now, while the service's version still
  // holds them.
  void fetchBackupsLeftEmpty();

  // ---- namespace changes (MountedDomainNamespace.cpp) ----
  // Why name cannot be added to folder (the item at parent): the errno, or 0 when it can.
  int addingRefused(const std::optional<ReplicaItem>& folder, fuse_ino_t parent, const std::string& name) const;
  void remove(fuse_req_t req, fuse_ino_t parent, const std::string& name, bool folder);
  void sendDelete(PendingReplies::Ticket ticket, const ReplicaItem& item);
  void renamePlain(PendingReplies::Ticket ticket, const ReplicaItem& item, fuse_ino_t parent, const ReplicaItem& target,
                   const std::string& newName);
  // A deletion the queue sent reached the service.
  void deletedOnService(Inode inode, const ItemIdentifier& identifier);
  void noteError(Inode inode, const std::exception_ptr& error);

  // ---- writes (MountedDomainWrites.cpp) ----
  void openForWrite(fuse_req_t req, fuse_ino_t ino, fuse_file_info fi);
  // Stages the item from copy (none: truncated or staged already) and replies the open.
  void stageOpen(fuse_req_t req, const ReplicaItem& item, fuse_file_info fi, const CachedCopy* copy);
  std::uint64_t addWriteHandle(StagingHandle handle);
  std::optional<StagingHandle> writeHandle(std::uint64_t fh);
  // A read-only open of an item with a staged file reads that file; none once it was sent.
  std::shared_ptr<const CachedCopy> openStaged(const StagedWrite& write);
  void truncateUnopened(fuse_req_t req, const ReplicaItem& item, std::uint64_t size);
  // utimensat: kept in the replica with the content they are set on.
  void setTimes(const ReplicaItem& item, const struct stat& attr, int toSet);
  void truncateStaged(fuse_req_t req, const ReplicaItem& item, std::uint64_t size, const CachedCopy* copy);
  std::shared_ptr<WriteBackQueue> makeQueue();
  std::optional<ContinuousClock::Instant> writeBackStep();
  void wakeWriteBack();
  // Only those waiting for the write-back to settle or go quiet.
  void tellWriteBackWaiters();
  void writeSent(Inode inode, const ItemPtr& item, bool edit);
  void writeConflicted(Inode inode, const ItemPtr& item);
  void writeFailed(Inode inode, const std::exception_ptr& error);
  // An answer of the extension: the domain's reachability, and the queue's when it came back.
  void noteAnswer(const std::exception_ptr& error);
  bool conflicted(Inode inode) const;
  // What a name stands for to the write path.
  MountName mountName(const ReplicaItem& item) const;
  void renameAnswered(PendingReplies::Ticket ticket, const RenameOutcome& outcome, Inode source,
                      std::optional<ReplicaItem> target, const ReplicaItem& folder, const std::string& newName,
                      int error);

  // ---- thumbnails (MountedDomainThumbnails.cpp) ----
  // Null when the settings name no cache or the extension makes no thumbnails.
  static std::unique_ptr<ThumbnailPrefetcher> makeThumbnails(const std::shared_ptr<ReplicatedExtension>& extension,
                                                             const MountedDomainSettings& settings);
  // The listed files of the folder, by name, handed to the prefetcher with their mount paths.
  // Never throws and never waits: a failure costs only thumbnails, never the listing.
  void offerThumbnails(Inode folder, std::vector<ThumbnailCandidate> files) noexcept;

  const MountedDomainSettings settings_;
  const std::shared_ptr<ReplicatedExtension> extension_;
  const log::Logger log_{"app.orvane.desktop.fileprovider", "mount"};
  const uid_t uid_;
  const gid_t gid_;
  const std::shared_ptr<Replica> replica_;
  ContentCache cache_;
  Reachability reachability_;
  InodeLookups lookups_;
  PendingReplies pending_;
  const std::unique_ptr<ThumbnailPrefetcher> thumbnails_;
  // Set by mount() before the session starts, and fixed after.
  std::filesystem::path mountPoint_;

  std::mutex filesMutex_;  // guards the fields below
  std::map<std::uint64_t, std::shared_ptr<const CachedCopy>> files_;
  std::map<std::uint64_t, DirectoryHandle> directories_;
  std::map<std::uint64_t, StagingHandle> writes_;
  std::function<void()> writersClosed_;  // see whenNoneOpenForWriting
  std::uint64_t handles_ = 0;

  // Guards the fields below. Taken under the queue's lock (WriteBackSetup::backupFetching), so
  // nothing calls the queue while holding it.
  mutable std::mutex fetchMutex_;
  std::map<ItemIdentifier, Fetch> fetches_;
  std::map<Inode, std::string> lastErrors_;
  std::set<Inode> conflicts_;  // the service's version won over an edit made here
  bool abandoned_ = false;     // fetch answers no longer reach the replica

  std::mutex callsMutex_;  // guards the fields below
  std::condition_variable callsEnded_;
  int callsOut_ = 0;
  std::uint64_t lastSignal_ = 0;
  std::uint64_t covered_ = 0;  // every signal up to this one was enumerated

  const std::shared_ptr<StagingArea> staging_;
  const std::shared_ptr<WriteBackQueue> queue_;

  std::mutex writeBackMutex_;  // waits for the queue's state; guards nothing itself
  std::condition_variable writeBackChanged_;

  std::mutex timerMutex_;  // guards the field below
  std::unique_ptr<WriteBackTimer> timer_;

  std::mutex sessionMutex_;  // guards the fields below
  std::unique_ptr<FuseSession> session_;
  std::unique_ptr<KernelInvalidation> invalidation_;

  // Last: its thread calls tellKernel and runEnded, which use the fields above.
  std::unique_ptr<ReplicaUpdater> updater_;
};

}  // namespace orvane::fileprovider::host
