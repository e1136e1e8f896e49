#pragma once

// The application's domain manager in real use: each call goes through SystemDomainManagement
// (the registry and the control socket, starting the host when none answers) and waits for its
// completion. A stop stops the waiting, not the request, which goes on on the management's queue.
//
// Safe from any thread. The management is shared: its queue outlives a call given up by a stop.

#include <memory>

#include "platform/fileprovider/FileProviderDomains.h"
#include "platform/fileprovider/host/SystemDomainManagement.h"

namespace orvane::fileprovider::host {

class SystemFileProviderDomains final : public FileProviderDomains {
 public:
  explicit SystemFileProviderDomains(std::shared_ptr<SystemDomainManagement> management);

  void add(const Domain& domain, std::stop_token stop) override;
  DomainRemoved remove(const Domain& domain, std::stop_token stop) override;
  std::vector<Domain> list(std::stop_token stop) override;
  void signalEnumerator(const DomainIdentifier& domain, const ItemIdentifier& container, std::stop_token stop) override;
  void signalErrorResolved(const DomainIdentifier& domain, FileProviderError::Kind error, std::stop_token stop) override;
  std::filesystem::path userVisibleFolder(const DomainIdentifier& domain, std::stop_token stop) override;

 private:
  std::shared_ptr<DomainManager> managerOf(const DomainIdentifier& domain) const;

  const std::shared_ptr<SystemDomainManagement> management_;
};

}  // namespace orvane::fileprovider::host
