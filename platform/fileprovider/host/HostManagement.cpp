/*
 * Acts as the domain manager for extensions run in-process. It keeps the registered domains, one
 * ReplicatedExtension per domain made by the injected factory, and the signals the extensions
 * send, so a caller can wait for them. A path under the visible root maps to an item identifier by
 * listing each folder through the extension, and back by walking parents with item calls. One
 * mutex guards all shared maps and lists; the factory, invalidate and every completion run outside
 * it. The object must be owned by a shared_ptr, since it hands itself to the factory and to
 * managers.
 */
#include "platform/fileprovider/host/HostManagement.h"

#include <algorithm>

#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/host/TestHostError.h"

namespace orvane::fileprovider::host {
namespace {

constexpr const char* trashFolderName = ".Trash";
// Parent chains longer than this are taken to loop.
constexpr int maxParentHops = 1000;

// Holds only a weak pointer back, so a manager kept by an extension does not keep the host alive;
// once the host is gone, every call completes with cannotSynchronize.
class HostDomainManager final : public DomainManager {
 public:
  HostDomainManager(std::weak_ptr<HostManagement> management, Domain domain)
      : management_(std::move(management)), domain_(std::move(domain)) {}

  void signalEnumerator(const ItemIdentifier& container, ManagerCompletion completion) override {
    auto management = management_.lock();
    if (!management) return completion(std::make_exception_ptr(FileProviderError::cannotSynchronize()));
    // After the signal is recorded, the completion gets whatever error setSignalError last set, or
    // null.
    completion(management->record({Signal::Kind::enumerator, domain_.identifier, container, std::nullopt}));
  }

  void signalErrorResolved(std::exception_ptr error, ManagerCompletion completion) override {
    auto management = management_.lock();
    if (!management) return completion(std::make_exception_ptr(FileProviderError::cannotSynchronize()));
    completion(management->record({Signal::Kind::errorResolved, domain_.identifier, {}, errorIdentity(error)}));
  }

  void getUserVisibleURL(const ItemIdentifier& identifier,
                         std::function<void(std::optional<std::filesystem::path>, std::exception_ptr)> completion) override {
    auto management = management_.lock();
    if (!management) return completion(std::nullopt, std::make_exception_ptr(FileProviderError::cannotSynchronize()));
    try {
      // An error from userVisibleURL, whether the host threw it or rethrew it from the extension's
      // reply, reaches the completion instead of the caller.
      completion(management->userVisibleURL(domain_, identifier), nullptr);
    } catch (...) {
      completion(std::nullopt, std::current_exception());
    }
  }

 private:
  const std::weak_ptr<HostManagement> management_;
  const Domain domain_;
};

}  // namespace

HostManagement::HostManagement(CallContext context, std::filesystem::path visibleRoot, ExtensionFactory factory)
    : context_(std::move(context)), visibleRoot_(std::move(visibleRoot)), factory_(std::move(factory)) {}

std::shared_ptr<DomainManager> HostManagement::manager(const Domain& domain) {
  std::lock_guard lock(mutex_);
  // There is no manager for an unknown domain or one set unavailable; each call makes a new
  // manager from the stored Domain, not from the one passed in.
  if (!domains_.contains(domain.identifier) || withoutManager_.contains(domain.identifier)) return nullptr;
  return std::make_shared<HostDomainManager>(weak_from_this(), domains_.at(domain.identifier));
}

void HostManagement::add(const Domain& domain, ManagerCompletion completion) {
  {
    std::lock_guard lock(mutex_);
    // A domain already added completes with no error and gets no second extension.
    if (!domains_.emplace(domain.identifier, domain).second) return completion(nullptr);
  }
  // Made without the lock: the extension may ask for its manager while it starts.
  auto extension = factory_(domain, shared_from_this());
  {
    // Until this insert, extension() for the new domain throws unknownDomain.
    std::lock_guard lock(mutex_);
    extensions_.emplace(domain.identifier, std::move(extension));
  }
  completion(nullptr);
}

void HostManagement::remove(const Domain& domain, ManagerCompletion completion) {
  std::shared_ptr<ReplicatedExtension> extension;
  {
    std::lock_guard lock(mutex_);
    if (auto it = extensions_.find(domain.identifier); it != extensions_.end()) {
      extension = std::move(it->second);
      extensions_.erase(it);
    }
    // Removing an unknown domain still completes with no error.
    domains_.erase(domain.identifier);
  }
  // invalidate runs after the lock is released, so an extension that calls back into the host
  // while it stops does not wait on this thread's lock.
  if (extension) extension->invalidate();
  completion(nullptr);
}

void HostManagement::getDomains(std::function<void(std::vector<Domain>, std::exception_ptr)> completion) {
  std::vector<Domain> domains;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, domain] : domains_) domains.push_back(domain);
  }
  completion(std::move(domains), nullptr);
}

std::optional<Domain> HostManagement::domainNamed(const std::string& displayName) const {
  std::lock_guard lock(mutex_);
  // The first domain with exactly that display name wins; names are compared byte for byte.
  for (const auto& [id, domain] : domains_) {
    if (domain.displayName == displayName) return domain;
  }
  return std::nullopt;
}

void HostManagement::getIdentifierForUserVisibleFile(
    const std::filesystem::path& url,
    std::function<void(std::optional<ItemIdentifier>, std::optional<DomainIdentifier>, std::exception_ptr)>
        completion) {
  auto noSuchItem = [&] { completion(std::nullopt, std::nullopt, std::make_exception_ptr(FileProviderError::noSuchItem())); };
  auto relative = url.lexically_normal().lexically_relative(visibleRoot_.lexically_normal());
  // A path outside the root starts with "..", and one that cannot be made relative comes back
  // empty.
  if (relative.empty() || *relative.begin() == "..") return noSuchItem();
  auto component = relative.begin();
  auto domain = domainNamed(component->string());
  if (!domain) return noSuchItem();
  try {
    auto extension = this->extension(domain->identifier);
    ItemIdentifier current(rootContainer);
    for (++component; component != relative.end(); ++component) {
      // Empty and "." parts, such as those from a trailing slash, are skipped.
      if (component->empty() || *component == ".") continue;
      // The trash is reached by its folder name at the top level only, without asking the
      // extension.
      if (current == rootContainer && *component == trashFolderName) {
        current = trashContainer;
        continue;
      }
      // Each step lists the folder through initialPageSortedByName and matches the filename
      // exactly; a listing error goes to the completion unchanged.
      auto listing = listContainer(*extension, context_, current, initialPageSortedByName());
      if (listing.error) return completion(std::nullopt, std::nullopt, listing.error);
      auto match = std::find_if(listing.items.begin(), listing.items.end(),
                                [&](const ItemPtr& item) { return item->filename() == component->string(); });
      if (match == listing.items.end()) return noSuchItem();
      current = (*match)->itemIdentifier();
    }
    // A path that names only the domain folder yields rootContainer here.
    completion(current, domain->identifier, nullptr);
  } catch (...) {
    completion(std::nullopt, std::nullopt, std::current_exception());
  }
}

std::filesystem::path HostManagement::userVisibleURL(const Domain& domain, const ItemIdentifier& identifier) {
  auto extension = this->extension(domain.identifier);
  std::vector<std::string> names;
  ItemIdentifier current = identifier;
  // Walks from the item up to the root, collecting names leaf first; an item in the trash stops at
  // .Trash. For item c in folder b under the root, names is [c, b] and the path becomes <visible
  // root>/<display name>/b/c.
  for (int depth = 0; current != rootContainer; ++depth) {
    if (current == trashContainer) {
      names.push_back(trashFolderName);
      break;
    }
    // A chain of 1000 parents that never reaches the root is reported as noSuchItem.
    if (depth == maxParentHops) throw FileProviderError::noSuchItem();
    auto reply = callItem(*extension, context_, current);
    if (reply.error) std::rethrow_exception(reply.error);
    if (!reply.item) throw FileProviderError::noSuchItem();
    names.push_back(reply.item->filename());
    current = reply.item->parentItemIdentifier();
  }
  auto path = visibleRoot_ / domain.displayName;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path /= *it;
  return path;
}

std::shared_ptr<ReplicatedExtension> HostManagement::extension(const DomainIdentifier& domain) const {
  std::lock_guard lock(mutex_);
  auto it = extensions_.find(domain);
  if (it == extensions_.end()) {
    // Throws for a domain that was never added, was removed, is between relaunch's removal and
    // replacement, or follows a shutdown.
    throw TestHostError(TestHostError::Kind::unknownDomain, "no extension runs for domain " + domain);
  }
  return it->second;
}

void HostManagement::relaunch(const DomainIdentifier& domainId) {
  std::shared_ptr<ReplicatedExtension> old;
  Domain domain;
  {
    std::lock_guard lock(mutex_);
    auto it = extensions_.find(domainId);
    if (it == extensions_.end()) {
      throw TestHostError(TestHostError::Kind::unknownDomain, "no extension runs for domain " + domainId);
    }
    // The old extension leaves the map first, so calls made during the relaunch fail with
    // unknownDomain instead of reaching an invalidated extension.
    old = std::move(it->second);
    extensions_.erase(it);
    domain = domains_.at(domainId);
  }
  old->invalidate();
  // The old extension is released before the factory runs, so the two are not held here at the
  // same time.
  old.reset();
  auto fresh = factory_(domain, shared_from_this());
  std::lock_guard lock(mutex_);
  extensions_[domainId] = std::move(fresh);
}

void HostManagement::shutdown() {
  std::map<DomainIdentifier, std::shared_ptr<ReplicatedExtension>> extensions;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the map under the lock; the domains stay registered, but extension() throws
    // for each of them afterwards.
    extensions.swap(extensions_);
  }
  for (auto& [id, extension] : extensions) extension->invalidate();
}

std::vector<Signal> HostManagement::signals() const {
  std::lock_guard lock(mutex_);
  return signals_;
}

std::vector<Signal> HostManagement::waitForSignals(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Waits up to the context's time limit, then returns every signal recorded so far, which can be
  // more than count.
  if (!signalled_.wait_for(lock, context_.timeLimit, [&] { return signals_.size() >= count; })) {
    throw TestHostError(TestHostError::Kind::completionMissing,
                        "expected " + std::to_string(count) + " signals, got " + std::to_string(signals_.size()));
  }
  return signals_;
}

void HostManagement::setManagerAvailable(const DomainIdentifier& domain, bool available) {
  std::lock_guard lock(mutex_);
  if (available) {
    withoutManager_.erase(domain);
  } else {
    withoutManager_.insert(domain);
  }
}

// The error is returned by every later signal until it is set again; null clears it.
void HostManagement::setSignalError(std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  signalError_ = std::move(error);
}

std::exception_ptr HostManagement::record(Signal signal) {
  std::lock_guard lock(mutex_);
  signals_.push_back(std::move(signal));
  // Wakes waitForSignals, which rechecks the count under the same mutex.
  signalled_.notify_all();
  return signalError_;
}

}  // namespace orvane::fileprovider::host
