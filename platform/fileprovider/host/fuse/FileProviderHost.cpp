#include "platform/fileprovider/host/fuse/FileProviderHost.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fileprovider/CocoaError.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/host/Calls.h"
#include "platform/fileprovider/host/DomainRemoval.h"
#include "platform/fileprovider/host/FaultLog.h"
#include "platform/fileprovider/host/RecoveryNotices.h"
#include "platform/concurrency/LaunchTask.h"
#include "platform/fileprovider/host/fuse/FuseSession.h"
#include "platform/fileprovider/host/HostLog.h"
#include "platform/log/Log.h"

namespace orvane::fileprovider::host {
namespace {

// A folder whose FUSE server is gone answers every call that reaches it with ENOTCONN. stat alone
// does not tell: the kernel answers it from its attribute cache for a while after the server died
// (a killed host), so the folder is listed too, which always asks the server.
bool isStaleMount(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno == ENOTCONN;
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return errno == ENOTCONN;
  errno = 0;
  const bool dead = ::readdir(listing) == nullptr && errno == ENOTCONN;
  ::closedir(listing);
  return dead;
}

// Ready to mount on: exists, and holds nothing of the user's (a stale mount is detached first).
void prepareMountFolder(const std::filesystem::path& folder) {
  if (isStaleMount(folder)) detachStaleMount(folder);
  std::filesystem::create_directories(folder);
  if (!std::filesystem::is_empty(folder)) {
    throw FuseSessionError(FuseSessionError::Kind::mountFailed,
                           "not mounting over " + folder.string() + ": the folder is not empty");
  }
}

// The manager the extensions of this host signal through.
class HostDomainManager final : public DomainManager {
 public:
  HostDomainManager(std::weak_ptr<FileProviderHost> host, DomainIdentifier domain)
      : host_(std::move(host)), domain_(std::move(domain)) {}

  void signalEnumerator(const ItemIdentifier& container, ManagerCompletion completion) override {
    completion(run([&](FileProviderHost& host) { host.signalEnumerator(domain_, container); }));
  }
  void signalErrorResolved(std::exception_ptr error, ManagerCompletion completion) override {
    completion(run([&](FileProviderHost& host) {
      host.signalErrorResolved(domain_, errorIdentity(error).value_or(ErrorIdentity{}));
    }));
  }
  void getUserVisibleURL(const ItemIdentifier& identifier,
                         std::function<void(std::optional<std::filesystem::path>, std::exception_ptr)> completion) override {
    std::optional<std::filesystem::path> path;
    auto error = run([&](FileProviderHost& host) {
      path = host.userVisiblePath(domain_, identifier);
      if (!path) throw FileProviderError::noSuchItem();
    });
    completion(path, error);
  }

 private:
  template <class Body>
  std::exception_ptr run(Body body) {
    auto host = host_.lock();
    if (!host) return std::make_exception_ptr(FileProviderError::noSuchItem());
    try {
      body(*host);
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  }

  const std::weak_ptr<FileProviderHost> host_;
  const DomainIdentifier domain_;
};

// What the extensions see of the system: their managers; domains are the application's business.
class HostDomains final : public DomainManagement {
 public:
  explicit HostDomains(std::weak_ptr<FileProviderHost> host) : host_(std::move(host)) {}

  std::shared_ptr<DomainManager> manager(const Domain& domain) override {
    return std::make_shared<HostDomainManager>(host_, domain.identifier);
  }
  void add(const Domain&, ManagerCompletion completion) override { completion(unsupported()); }
  void remove(const Domain&, ManagerCompletion completion) override { completion(unsupported()); }
  void getDomains(std::function<void(std::vector<Domain>, std::exception_ptr)> completion) override {
    completion({}, unsupported());
  }
  void getIdentifierForUserVisibleFile(
      const std::filesystem::path& url,
      std::function<void(std::optional<ItemIdentifier>, std::optional<DomainIdentifier>, std::exception_ptr)>
          completion) override {
    auto host = host_.lock();
    if (!host) return completion(std::nullopt, std::nullopt, std::make_exception_ptr(FileProviderError::noSuchItem()));
    try {
      Identified found = host->identify(url);
      completion(found.item, found.domain, nullptr);
    } catch (...) {
      completion(std::nullopt, std::nullopt, std::current_exception());
    }
  }

 private:
  static std::exception_ptr unsupported() {
    return std::make_exception_ptr(CocoaError(CocoaError::Kind::featureUnsupported));
  }
  const std::weak_ptr<FileProviderHost> host_;
};

// Where a domain keeps things besides its mount folder.
DomainFolders hostDomainFolders(const HostPlaces& places, const DomainIdentifier& id) {
  return {places.replicaFolder(id), places.cacheFolder(id), places.stagingFolder(id)};
}

// The domain's files not yet written back, read from its replica, which is closed again after.
std::vector<PendingFile> hostStagedFiles(const HostPlaces& places, const DomainIdentifier& id) {
  const auto file = places.replicaFolder(id) / "replica.sqlite";
  if (!std::filesystem::exists(file)) return {};
  Replica replica(file, places.stagingFolder(id));
  std::vector<PendingFile> pending;
  for (const StagedFile& staged : replica.pendingStagedFiles()) {
    pending.push_back({staged.relativePath, staged.stagingFile});
  }
  return pending;
}

}  // namespace

FileProviderHost::FileProviderHost(FileProviderHostSettings settings)
    : settings_(std::move(settings)),
      registry_(settings_.places.fileProviderFolder, settings_.places.mountsRoot()) {}

FileProviderHost::~FileProviderHost() { shutdown(); }

void FileProviderHost::shutdown() {
  std::lock_guard changes(domainsMutex_);
  shutDown_ = true;
  std::map<DomainIdentifier, Mount> mounts;
  {
    std::lock_guard lock(mutex_);
    mounts.swap(mounts_);
  }
  for (auto& [id, mount] : mounts) {
    mount.fileSystem->unmount();
    mount.extension->invalidate();
  }
}

std::shared_ptr<DomainManagement> FileProviderHost::management() {
  return std::make_shared<HostDomains>(weak_from_this());
}

std::function<void()> FileProviderHost::applyWhenWritersClosed() {
  return [weakHost = weak_from_this()] {
    // Moving the mount unmounts it, which waits for the FUSE thread this runs on.
    launchTask([weakHost] {
      auto host = weakHost.lock();
      if (!host) return;
      std::lock_guard changes(host->domainsMutex_);
      if (host->shutDown_) return;
      try {
        std::exception_ptr mountFailure;  // logged where it happened
        host->applyRegistry(mountFailure);
      } catch (...) {
        hostLog().error("orvane host: applying the domains after the last writer closed failed: " +
                        errorDescription(std::current_exception()));
      }
    });
  };
}

FileProviderHost::Mount FileProviderHost::mount(const RegisteredDomain& entry) {
  prepareMountFolder(entry.mountFolder);
  Mount mount{entry, settings_.makeExtension(Domain{entry.id, entry.displayName}, management()), nullptr};
  MountedDomainSettings fs;
  fs.replicaFile = settings_.places.replicaFolder(entry.id) / "replica.sqlite";
  fs.stagingFolder = settings_.places.stagingFolder(entry.id);
  fs.cacheFolder = settings_.places.cacheFolder(entry.id);
  fs.keepLocal = settings_.keepLocal;
  fs.conflictDecoration = settings_.conflictDecoration;
  fs.thumbnailCacheHome = settings_.thumbnailCacheHome;
  // Beside the rescued files of removed domains: a domain's removal deletes its own folders.
  fs.keptFolder = settings_.places.home / "Orvane Recovery" / std::filesystem::path(entry.mountFolder).filename();
  fs.keptAside = [notices = RecoveryNotices(settings_.places)](const std::filesystem::path& kept) {
    notices.post(kept);
  };
  if (settings_.adjustMount) settings_.adjustMount(fs);
  try {
    std::filesystem::create_directories(fs.replicaFile.parent_path());
    mount.fileSystem = std::make_shared<MountedDomain>(mount.extension, fs);
    mount.fileSystem->mount(entry.mountFolder, "orvane:" + entry.displayName);
  } catch (...) {
    mount.extension->invalidate();
    throw;
  }
  hostLog().info("orvane host: mounted " + entry.id + " at " + entry.mountFolder);
  return mount;
}

std::optional<std::filesystem::path> FileProviderHost::remove(Mount& mount) {
  const std::string id = mount.entry.id;
  DomainRemoval removal(settings_.places.home, [&](const std::filesystem::path&) {
    // Detached first, so no write lands once the staged files are listed; the replica closes with
    // the file system, and the listing reads it afresh.
    mount.fileSystem->unmount();
    mount.fileSystem.reset();
    mount.extension->invalidate();
  });
  auto recovery = removal.run(mount.entry, hostDomainFolders(settings_.places, id),
                              [&] { return hostStagedFiles(settings_.places, id); });
  hostLog().info("orvane host: removed " + id);
  return recovery;
}

std::optional<std::filesystem::path> FileProviderHost::removeUnmounted(const RegisteredDomain& entry) {
  DomainRemoval removal(settings_.places.home, [](const std::filesystem::path& folder) {
    // A crashed host's mount may still be there.
    if (isStaleMount(folder)) detachStaleMount(folder);
  });
  auto recovery = removal.run(entry, hostDomainFolders(settings_.places, entry.id),
                              [&] { return hostStagedFiles(settings_.places, entry.id); });
  hostLog().info("orvane host: removed " + entry.id + ", which was not mounted");
  return recovery;
}

FileProviderHost::Removal FileProviderHost::recordRemoval(
    const DomainIdentifier& id, const std::function<std::optional<std::filesystem::path>()>& removal) {
  Removal outcome;
  try {
    outcome.recoveryFolder = removal();
    if (outcome.recoveryFolder) RecoveryNotices(settings_.places).post(*outcome.recoveryFolder);
    // Only now may the entry go: until then the next change or the next host tries again.
    if (auto listed = registry_.find(id); listed && listed->beingRemoved()) registry_.remove(id);
  } catch (...) {
    hostLog().error("orvane host: removing " + id + " failed: " + errorDescription(std::current_exception()));
    outcome.error = std::current_exception();
  }
  removals_[id] = outcome;
  return outcome;
}

std::map<DomainIdentifier, FileProviderHost::Removal> FileProviderHost::applyRegistry(
    std::exception_ptr& mountFailure) {
  std::map<DomainIdentifier, RegisteredDomain> wanted;
  std::map<DomainIdentifier, RegisteredDomain> leaving;
  for (auto& entry : registry_.read()) (entry.beingRemoved() ? leaving : wanted).emplace(entry.id, std::move(entry));

  std::map<DomainIdentifier, Mount> current;
  {
    std::lock_guard lock(mutex_);
    current = mounts_;
  }
  std::map<DomainIdentifier, Removal> ran;
  for (auto& [id, mount] : current) {
    const auto found = wanted.find(id);
    if (found != wanted.end() && found->second == mount.entry) continue;
    // Renamed while a file in it is open for writing: the writer keeps its folder until it closes.
    if (found != wanted.end() && mount.fileSystem->whenNoneOpenForWriting(applyWhenWritersClosed())) {
      hostLog().info("orvane host: " + id + " stays at " + mount.entry.mountFolder +
                     " until its files open for writing are closed");
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      mounts_.erase(id);
    }
    if (found == wanted.end()) {
      // A failed removal keeps everything: the domain is simply no longer served.
      ran[id] = recordRemoval(id, [&] { return remove(mount); });
      leaving.erase(id);
    } else {
      // Renamed: the same replica and cache under the new folder, once this one has let them go.
      mount.fileSystem->unmount();
      mount.fileSystem.reset();
      mount.extension->invalidate();
      // The old name must not stay behind as an empty folder; one holding anything is kept.
      ::rmdir(mount.entry.mountFolder.c_str());
    }
  }
  // Marked while no host ran, or a removal that failed before.
  for (const auto& [id, entry] : leaving) ran[id] = recordRemoval(id, [&] { return removeUnmounted(entry); });
  for (const auto& [id, entry] : wanted) {
    {
      std::lock_guard lock(mutex_);
      if (mounts_.contains(id)) continue;
    }
    try {
      Mount mounted = mount(entry);
      std::lock_guard lock(mutex_);
      mounts_.emplace(id, std::move(mounted));
    } catch (...) {
      hostLog().error("orvane host: mounting " + id + " failed: " + errorDescription(std::current_exception()));
      if (!mountFailure) mountFailure = std::current_exception();
    }
  }
  return ran;
}

std::vector<std::filesystem::path> FileProviderHost::domainsChanged() {
  std::lock_guard changes(domainsMutex_);
  std::exception_ptr firstFailure;
  const auto ran = applyRegistry(firstFailure);
  std::vector<std::filesystem::path> recoveryFolders;
  for (const auto& [id, removal] : ran) {
    if (removal.recoveryFolder) recoveryFolders.push_back(*removal.recoveryFolder);
    if (removal.error && !firstFailure) firstFailure = removal.error;
  }
  if (firstFailure && recoveryFolders.empty()) std::rethrow_exception(firstFailure);
  return recoveryFolders;
}

std::vector<std::filesystem::path> FileProviderHost::domainRemoved(const DomainIdentifier& domain) {
  std::lock_guard changes(domainsMutex_);
  std::exception_ptr mountFailure;  // another domain's business: logged, never this answer
  applyRegistry(mountFailure);
  const auto found = removals_.find(domain);
  // Nothing to remove: never registered, or its outcome was asked for already.
  if (found == removals_.end()) return {};
  const Removal outcome = found->second;
  removals_.erase(found);
  if (outcome.error) std::rethrow_exception(outcome.error);
  if (!outcome.recoveryFolder) return {};
  return {*outcome.recoveryFolder};
}

std::shared_ptr<MountedDomain> FileProviderHost::mounted(const DomainIdentifier& domain) const {
  std::lock_guard lock(mutex_);
  const auto found = mounts_.find(domain);
  return found == mounts_.end() ? nullptr : found->second.fileSystem;
}

void FileProviderHost::signalEnumerator(const DomainIdentifier& domain, const ItemIdentifier&) {
  // The replica follows the working set, whichever container was named.
  auto fileSystem = mounted(domain);
  if (!fileSystem) throw FileProviderError::noSuchItem();
  fileSystem->signalEnumerator();
}

void FileProviderHost::signalErrorResolved(const DomainIdentifier& domain, const ErrorIdentity&) {
  auto fileSystem = mounted(domain);
  if (!fileSystem) throw FileProviderError::noSuchItem();
  fileSystem->errorResolved();
}

Identified FileProviderHost::identify(const std::filesystem::path& path) {
  const std::filesystem::path target = std::filesystem::absolute(path).lexically_normal();
  std::lock_guard lock(mutex_);
  for (const auto& [id, mount] : mounts_) {
    const auto relative = target.lexically_relative(std::filesystem::path(mount.entry.mountFolder).lexically_normal());
    if (relative.empty() || *relative.begin() == "..") continue;
    auto item = mount.fileSystem->replica().itemAt(relative);
    if (!item) throw FileProviderError::noSuchItem();
    return {id, item->identifier};
  }
  throw FileProviderError::noSuchItem();
}

std::optional<std::filesystem::path> FileProviderHost::userVisiblePath(const DomainIdentifier& domain,
                                                                       const ItemIdentifier& item) const {
  std::lock_guard lock(mutex_);
  const auto found = mounts_.find(domain);
  if (found == mounts_.end()) return std::nullopt;
  const Replica& replica = found->second.fileSystem->replica();
  const auto inode = replica.inodeOf(item);
  if (!inode) return std::nullopt;
  const auto relative = replica.path(*inode);
  if (!relative) return std::nullopt;
  return std::filesystem::path(found->second.entry.mountFolder) / *relative;
}

void FileProviderHost::action(ControlAction name, const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) throw FileProviderError::noSuchItem();
  std::optional<DomainIdentifier> domain;
  std::vector<ItemIdentifier> items;
  for (const auto& path : paths) {
    Identified found = identify(path);
    // One action runs in one domain's extension.
    if (domain && *domain != found.domain) throw CocoaError(CocoaError::Kind::featureUnsupported);
    domain = found.domain;
    items.push_back(found.item);
  }
  std::shared_ptr<ReplicatedExtension> extension;
  {
    std::lock_guard lock(mutex_);
    const auto found = mounts_.find(*domain);
    if (found == mounts_.end()) throw FileProviderError::noSuchItem();
    extension = found->second.extension;
  }
  const CallContext context{settings_.actionTimeLimit, std::make_shared<FaultLog>(), {}};
  ErrorReply reply = callPerformAction(*extension, context, settings_.actionIdentifier(name), items);
  if (reply.error) std::rethrow_exception(reply.error);
}

}  // namespace orvane::fileprovider::host
