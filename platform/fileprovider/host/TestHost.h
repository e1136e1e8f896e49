#pragma once

// Drives extensions as the system does, for tests: one extension object per domain, each entry
// called the way the system calls it, each completion waited for with a time limit. A completion
// that never comes or comes twice fails the call with TestHostError; one that comes again after
// the call returned is kept as a fault that verify() reports. Files a fetch hands over become the
// host's: they are moved into <folder>/Contents. The host is the extensions' DomainManagement and
// records their signals; domains show under <folder>/Domains.
//
// Owner: the test. Call entries from the test's thread (any thread but an extension's completion
// threads); the destructor invalidates every extension.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fileprovider/host/Calls.h"
#include "platform/fileprovider/host/HostManagement.h"

namespace orvane::fileprovider::host {

class TestHost {
 public:
  TestHost(std::filesystem::path folder, ExtensionFactory factory,
           std::chrono::milliseconds timeLimit = std::chrono::seconds(30));
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  std::shared_ptr<HostManagement> management() const { return management_; }

  void addDomain(const Domain& domain);
  void removeDomain(const Domain& domain);
  void relaunch(const DomainIdentifier& domain) { management_->relaunch(domain); }
  std::shared_ptr<ReplicatedExtension> extension(const DomainIdentifier& domain) const {
    return management_->extension(domain);
  }

  ItemReply item(const DomainIdentifier& domain, const ItemIdentifier& identifier);
  FetchReply fetchContents(const DomainIdentifier& domain, const ItemIdentifier& identifier,
                           const std::optional<ItemVersion>& version = std::nullopt);
  ChangeReply createItem(const DomainIdentifier& domain, ItemProperties itemTemplate, ItemFields fields,
                         std::optional<std::filesystem::path> contents, CreateItemOptions options = {});
  ChangeReply modifyItem(const DomainIdentifier& domain, ItemProperties item, ItemVersion baseVersion,
                         ItemFields changedFields, std::optional<std::filesystem::path> newContents,
                         ModifyItemOptions options = {});
  ErrorReply deleteItem(const DomainIdentifier& domain, const ItemIdentifier& identifier,
                        ItemVersion baseVersion = {}, DeleteItemOptions options = {});
  ErrorReply performAction(const DomainIdentifier& domain, const ActionIdentifier& action,
                           const std::vector<ItemIdentifier>& identifiers);
  ThumbnailReply fetchThumbnails(const DomainIdentifier& domain, const std::vector<ItemIdentifier>& identifiers,
                                 ThumbnailSize size = {});

  // The whole container, from the first page until the extension names no next page.
  Listing enumerateItems(const DomainIdentifier& domain, const ItemIdentifier& container,
                         Page startingAt = initialPageSortedByName());
  // The changes from the anchor, asked again while more are coming.
  Changes enumerateChanges(const DomainIdentifier& domain, const ItemIdentifier& container, SyncAnchor from);
  AnchorReply currentSyncAnchor(const DomainIdentifier& domain, const ItemIdentifier& container);

  std::vector<Signal> signals() const { return management_->signals(); }
  std::vector<Signal> waitForSignals(std::size_t count) const { return management_->waitForSignals(count); }
  void setManagerAvailable(const DomainIdentifier& domain, bool available) {
    management_->setManagerAvailable(domain, available);
  }
  void setSignalError(std::exception_ptr error) { management_->setSignalError(std::move(error)); }

  // Throws TestHostError completedTwice when a completion came again after its call returned.
  void verify() const;

 private:
  ReplicatedExtension& extensionFor(const DomainIdentifier& domain, std::shared_ptr<ReplicatedExtension>& hold) const;

  const CallContext context_;
  const std::shared_ptr<HostManagement> management_;
};

}  // namespace orvane::fileprovider::host
