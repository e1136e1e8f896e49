#pragma once

// The file-provider host of one user: it mounts every domain of the registry (FileProvider/
// domains.json) at its folder, serves each from a MountedDomain over the domain's extension, and
// answers the control socket (ControlHandler): the application's domain changes and signals, the
// identify question and the file managers' actions.
//
// The extensions get this host as their DomainManagement: a manager's signals reach the domain's
// MountedDomain. A domain the registry marks removing (or no longer lists) is first unmounted, so
// nothing is written after its unsent edits are listed, which then go to the recovery folder
// (DomainRemoval); its state is deleted, and only then its registry entry. A removal that fails
// keeps the entry marked, so the next change or the next host tries it again; a domain marked
// removing while no host ran is removed by the host that starts. Each removal's outcome is kept
// until the application asks for it (domainRemoved), so one removal's error never answers for
// another. A renamed domain is mounted again at its new folder, keeping its replica and cache, and
// its old folder goes when empty. While a file in it is open for writing it stays at its old folder,
// so the writer is not cut off, and moves once the last such file is closed.
//
// Every method may be called from any thread; domain changes are serialised.

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/fileprovider/host/ControlServer.h"
#include "platform/fileprovider/host/DomainRegistry.h"
#include "platform/fileprovider/host/HostManagement.h"
#include "platform/fileprovider/host/HostPlaces.h"
#include "platform/fileprovider/host/fuse/MountedDomain.h"

namespace orvane::fileprovider::host {

struct FileProviderHostSettings {
  HostPlaces places;
  ExtensionFactory makeExtension;
  // Names kept on this machine and never sent.
  std::function<bool(std::string_view name)> keepLocal;
  // The decoration the extension puts on an item with a version conflict.
  std::string conflictDecoration;
  // The extension's action identifiers for the two file-manager actions.
  std::function<ActionIdentifier(ControlAction action)> actionIdentifier;
  // The folder holding the file managers' "thumbnails" ($XDG_CACHE_HOME); none: no thumbnails.
  std::optional<std::filesystem::path> thumbnailCacheHome;
  // How long an action may take before the command is told it failed.
  std::chrono::milliseconds actionTimeLimit{60'000};
  // Tests shorten time limits here.
  std::function<void(MountedDomainSettings&)> adjustMount;
};

class FileProviderHost final : public ControlHandler, public std::enable_shared_from_this<FileProviderHost> {
 public:
  explicit FileProviderHost(FileProviderHostSettings settings);
  ~FileProviderHost() override;
  FileProviderHost(const FileProviderHost&) = delete;
  FileProviderHost& operator=(const FileProviderHost&) = delete;

  // Unmounts every domain and lets the extensions go; later calls find no domain.
  void shutdown();

  // ---- ControlHandler ----
  std::vector<std::filesystem::path> domainsChanged() override;
  std::vector<std::filesystem::path> domainRemoved(const DomainIdentifier& domain) override;
  void signalEnumerator(const DomainIdentifier& domain, const ItemIdentifier& container) override;
  void signalErrorResolved(const DomainIdentifier& domain, const ErrorIdentity& error) override;
  Identified identify(const std::filesystem::path& path) override;
  void action(ControlAction name, const std::vector<std::filesystem::path>& paths) override;

  // The mounted domain, or null; for tests and the program's status.
  std::shared_ptr<MountedDomain> mounted(const DomainIdentifier& domain) const;
  // Where the item shows on disk; nullopt when its domain is not mounted or the item is not listed.
  std::optional<std::filesystem::path> userVisiblePath(const DomainIdentifier& domain,
                                                       const ItemIdentifier& item) const;

 private:
  struct Mount {
    RegisteredDomain entry;
    std::shared_ptr<ReplicatedExtension> extension;
    std::shared_ptr<MountedDomain> fileSystem;
  };

  // How a removal ended: its recovery folder, or its error.
  struct Removal {
    std::optional<std::filesystem::path> recoveryFolder;
    std::exception_ptr error;
  };

  // Each under domainsMutex_.
  // The removals it ran, by domain.
  std::map<DomainIdentifier, Removal> applyRegistry(std::exception_ptr& mountFailure);
  Mount mount(const RegisteredDomain& entry);
  std::optional<std::filesystem::path> remove(Mount& mount);
  // A domain marked removing that this host never mounted.
  std::optional<std::filesystem::path> removeUnmounted(const RegisteredDomain& entry);
  // Runs the removal, keeps its outcome for domainRemoved, and drops the registry entry once it
  // succeeded.
  Removal recordRemoval(const DomainIdentifier& id,
                        const std::function<std::optional<std::filesystem::path>()>& removal);
  std::shared_ptr<DomainManagement> management();
  // Applies the registry once the mount's last writer closed, off that writer's FUSE thread.
  std::function<void()> applyWhenWritersClosed();

  const FileProviderHostSettings settings_;
  DomainRegistry registry_;  // a handle on the file
  std::mutex domainsMutex_;  // serialises domain changes and guards removals_; taken before mutex_
  std::map<DomainIdentifier, Removal> removals_;  // outcomes not yet asked for
  bool shutDown_ = false;  // a change put off until writers closed is dropped
  mutable std::mutex mutex_;  // guards mounts_
  std::map<DomainIdentifier, Mount> mounts_;
};

}  // namespace orvane::fileprovider::host
