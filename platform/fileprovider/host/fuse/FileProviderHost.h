#pragma once

// The file-provider host of one user: it mounts every domain of the registry (FileProvider/
// domains.json) at its folder, serves each from a MountedDomain over the domain's extension, and
// answers the control socket (ControlHandler): the application's domain changes and signals, the
// identify question and the file managers' actions.
//
// The extensions get this host as their DomainManagement: a manager's signals reach the domain's
// MountedDomain. A domain that leaves the registry first hands its unsent edits to the recovery
// folder (DomainRemoval), then is unmounted and its state deleted; a renamed one is mounted again
// at its new folder, keeping its replica and cache, and its old folder goes when empty.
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

  // Each under domainsMutex_.
  Mount mount(const RegisteredDomain& entry);
  std::optional<std::filesystem::path> remove(Mount& mount);
  std::shared_ptr<DomainManagement> management();

  const FileProviderHostSettings settings_;
  const DomainRegistry registry_;
  std::mutex domainsMutex_;  // serialises domain changes; taken before mutex_
  mutable std::mutex mutex_;  // guards mounts_
  std::map<DomainIdentifier, Mount> mounts_;
};

}  // namespace orvane::fileprovider::host
