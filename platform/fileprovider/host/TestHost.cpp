/*
 * Gives a test a host it drives directly. Each entry looks up the domain's extension in the
 * HostManagement and passes it to the matching call helper, together with the shared CallContext
 * of time limit, fault log and Contents folder. Adding and removing domains go through the
 * management with completions that drop errors. verify reads the fault log afterwards and turns
 * every recorded fault into one TestHostError.
 */
#include "platform/fileprovider/host/TestHost.h"

#include "platform/fileprovider/host/TestHostError.h"

namespace orvane::fileprovider::host {

// context_ is declared before management_, so the management receives a context that is already
// built.
TestHost::TestHost(std::filesystem::path folder, ExtensionFactory factory, std::chrono::milliseconds timeLimit)
    : context_{timeLimit, std::make_shared<FaultLog>(), folder / "Contents"},
      management_(std::make_shared<HostManagement>(context_, folder / "Domains", std::move(factory))) {}

// management() hands out shared references, so the management could outlive this object; shutdown
// is called here instead of relying on the last reference.
TestHost::~TestHost() { management_->shutdown(); }

void TestHost::addDomain(const Domain& domain) {
  // An error from the add is dropped; a test notices a failed add only through later calls.
  management_->add(domain, [](std::exception_ptr) {});
}

void TestHost::removeDomain(const Domain& domain) {
  management_->remove(domain, [](std::exception_ptr) {});
}

ReplicatedExtension& TestHost::extensionFor(const DomainIdentifier& domain,
                                            std::shared_ptr<ReplicatedExtension>& hold) const {
  // hold keeps the extension alive for the whole call, even if the management lets go of it
  // meanwhile; the returned reference points into it.
  hold = management_->extension(domain);
  return *hold;
}

ItemReply TestHost::item(const DomainIdentifier& domain, const ItemIdentifier& identifier) {
  std::shared_ptr<ReplicatedExtension> hold;
  return callItem(extensionFor(domain, hold), context_, identifier);
}

FetchReply TestHost::fetchContents(const DomainIdentifier& domain, const ItemIdentifier& identifier,
                                   const std::optional<ItemVersion>& version) {
  std::shared_ptr<ReplicatedExtension> hold;
  return callFetchContents(extensionFor(domain, hold), context_, identifier, version);
}

ChangeReply TestHost::createItem(const DomainIdentifier& domain, ItemProperties itemTemplate, ItemFields fields,
                                 std::optional<std::filesystem::path> contents, CreateItemOptions options) {
  std::shared_ptr<ReplicatedExtension> hold;
  return callCreateItem(extensionFor(domain, hold), context_, std::move(itemTemplate), fields, std::move(contents),
                        options);
}

ChangeReply TestHost::modifyItem(const DomainIdentifier& domain, ItemProperties item, ItemVersion baseVersion,
                                 ItemFields changedFields, std::optional<std::filesystem::path> newContents,
                                 ModifyItemOptions options) {
  std::shared_ptr<ReplicatedExtension> hold;
  return callModifyItem(extensionFor(domain, hold), context_, std::move(item), std::move(baseVersion),
                        changedFields, std::move(newContents), options);
}

ErrorReply TestHost::deleteItem(const DomainIdentifier& domain, const ItemIdentifier& identifier,
                                ItemVersion baseVersion, DeleteItemOptions options) {
  std::shared_ptr<ReplicatedExtension> hold;
  return callDeleteItem(extensionFor(domain, hold), context_, identifier, std::move(baseVersion), options);
}

ErrorReply TestHost::performAction(const DomainIdentifier& domain, const ActionIdentifier& action,
                                   const std::vector<ItemIdentifier>& identifiers) {
  std::shared_ptr<ReplicatedExtension> hold;
  return callPerformAction(extensionFor(domain, hold), context_, action, identifiers);
}

ThumbnailReply TestHost::fetchThumbnails(const DomainIdentifier& domain,
                                         const std::vector<ItemIdentifier>& identifiers, ThumbnailSize size) {
  std::shared_ptr<ReplicatedExtension> hold;
  return callFetchThumbnails(extensionFor(domain, hold), context_, identifiers, size);
}

Listing TestHost::enumerateItems(const DomainIdentifier& domain, const ItemIdentifier& container, Page startingAt) {
  std::shared_ptr<ReplicatedExtension> hold;
  return listContainer(extensionFor(domain, hold), context_, container, std::move(startingAt));
}

Changes TestHost::enumerateChanges(const DomainIdentifier& domain, const ItemIdentifier& container,
                                   SyncAnchor from) {
  std::shared_ptr<ReplicatedExtension> hold;
  return listChanges(extensionFor(domain, hold), context_, container, std::move(from));
}

AnchorReply TestHost::currentSyncAnchor(const DomainIdentifier& domain, const ItemIdentifier& container) {
  std::shared_ptr<ReplicatedExtension> hold;
  return callCurrentSyncAnchor(extensionFor(domain, hold), context_, container);
}

void TestHost::verify() const {
  auto faults = context_.faults->faults();
  if (faults.empty()) return;
  std::string detail;
  // Faults are joined with "; " between them: two faults a and b give "a; b".
  for (const auto& fault : faults) detail += (detail.empty() ? "" : "; ") + fault;
  // Every recorded fault is reported under the one kind completedTwice.
  throw TestHostError(TestHostError::Kind::completedTwice, detail);
}

}  // namespace orvane::fileprovider::host
