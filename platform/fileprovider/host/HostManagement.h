#pragma once

// The test host's side of domains and managers: it keeps the domains the application added and
// one extension object per domain, made by the factory the host was given, and records every
// signal an extension sends (in order) for tests to read. A test can take a domain's manager
// away ("no manager") and make the signals' completions fail.
//
// User-visible places: a domain shows at <visibleRoot>/<display name>, its trash at ".Trash"
// inside; the host finds paths by asking the domain's extension, as the system does.
//
// Thread safety: every method may be called from any thread; extensions call in from their own.
// The extensions hold this object (it is their DomainManagement), so the owner breaks the cycle
// with shutdown().

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "platform/fileprovider/Domain.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/host/Calls.h"

namespace orvane::fileprovider::host {

struct Signal {
  enum class Kind { enumerator, errorResolved };
  Kind kind;
  DomainIdentifier domain;
  ItemIdentifier container;            // enumerator signals
  std::optional<ErrorIdentity> error;  // error-resolved signals
};

using ExtensionFactory = std::function<std::shared_ptr<ReplicatedExtension>(
    const Domain& domain, std::shared_ptr<DomainManagement> management)>;

class HostManagement final : public DomainManagement, public std::enable_shared_from_this<HostManagement> {
 public:
  HostManagement(CallContext context, std::filesystem::path visibleRoot, ExtensionFactory factory);

  std::shared_ptr<DomainManager> manager(const Domain& domain) override;
  void add(const Domain& domain, ManagerCompletion completion) override;
  void remove(const Domain& domain, ManagerCompletion completion) override;
  void getDomains(std::function<void(std::vector<Domain>, std::exception_ptr)> completion) override;
  void getIdentifierForUserVisibleFile(
      const std::filesystem::path& url,
      std::function<void(std::optional<ItemIdentifier>, std::optional<DomainIdentifier>, std::exception_ptr)>
          completion) override;

  // Throws TestHostError unknownDomain.
  std::shared_ptr<ReplicatedExtension> extension(const DomainIdentifier& domain) const;
  // Invalidates the domain's extension and makes a new one, as the system does when it starts
  // the extension again.
  void relaunch(const DomainIdentifier& domain);
  // Invalidates and drops every extension.
  void shutdown();

  std::vector<Signal> signals() const;
  // Waits until at least count signals were recorded; throws completionMissing after the limit.
  std::vector<Signal> waitForSignals(std::size_t count) const;
  void setManagerAvailable(const DomainIdentifier& domain, bool available);
  // Later signals complete with this error (null: success).
  void setSignalError(std::exception_ptr error);

  // For the domains' managers.
  std::exception_ptr record(Signal signal);
  std::filesystem::path userVisibleURL(const Domain& domain, const ItemIdentifier& identifier);

 private:
  std::optional<Domain> domainNamed(const std::string& displayName) const;

  const CallContext context_;
  const std::filesystem::path visibleRoot_;
  const ExtensionFactory factory_;

  mutable std::mutex mutex_;  // guards the fields below
  mutable std::condition_variable signalled_;
  std::map<DomainIdentifier, Domain> domains_;
  std::map<DomainIdentifier, std::shared_ptr<ReplicatedExtension>> extensions_;
  std::set<DomainIdentifier> withoutManager_;
  std::vector<Signal> signals_;
  std::exception_ptr signalError_;
};

}  // namespace orvane::fileprovider::host
