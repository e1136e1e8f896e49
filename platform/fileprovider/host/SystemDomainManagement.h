#pragma once

// The application's DomainManagement in real use: domains live in the registry
// (FileProvider/domains.json) and every change, signal and question goes to the running host over
// its control socket. A removal marks the domain's entry removing and waits for the host's answer
// about that domain alone; the host takes the entry off once it has moved the unsent files to
// safety, so a domain whose removal failed is still listed. When no host listens, the launcher
// starts one and the request is sent again as soon as the socket answers, up to startLimit; after
// that the call fails with DomainControlError hostUnavailable. A host's error comes back as the error it sent (see
// answerError).
//
// Work runs in order on one queue of its own (an add is seen by the host before a signal sent
// after it); completions are called on that queue's thread. manager() reads the registry on the
// calling thread. Managers share the queue, so they keep working after this object is gone.
//
// Only the root container has a user-visible place the application can be told here: its mount
// folder. Other items answer CocoaError featureUnsupported.

#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/fileprovider/Domain.h"
#include "platform/fileprovider/host/HostLauncher.h"

namespace orvane::fileprovider::host {

class SystemDomainManagement final : public DomainManagement {
 public:
  struct Settings {
    std::filesystem::path folder;      // the container's FileProvider folder
    std::filesystem::path socket;      // the host's control socket (HostPlaces::socketPath)
    std::filesystem::path mountsRoot;  // ~/Orvane, or $ORVANE_HOME/Orvane
    HostLauncher launchHost;
    std::chrono::milliseconds startLimit{10'000};    // for a started host to answer
    std::chrono::milliseconds answerLimit{120'000};  // for one answer (a removal moves files)
  };

  explicit SystemDomainManagement(Settings settings);
  ~SystemDomainManagement() override;

  std::shared_ptr<DomainManager> manager(const Domain& domain) override;
  void add(const Domain& domain, ManagerCompletion completion) override;
  void remove(const Domain& domain, ManagerCompletion completion) override;
  // As remove; the completion also gets the recovery folders the host's answer named.
  using RemovalCompletion = std::function<void(std::vector<std::filesystem::path> recoveryFolders, std::exception_ptr error)>;
  void removeWithRecovery(const Domain& domain, RemovalCompletion completion);
  void getDomains(std::function<void(std::vector<Domain>, std::exception_ptr)> completion) override;
  void getIdentifierForUserVisibleFile(
      const std::filesystem::path& url,
      std::function<void(std::optional<ItemIdentifier>, std::optional<DomainIdentifier>, std::exception_ptr)>
          completion) override;

  struct Channel;  // the registry, the queue and the way to the host, shared with the managers

 private:
  const std::shared_ptr<Channel> channel_;
};

}  // namespace orvane::fileprovider::host
