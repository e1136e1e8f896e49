#pragma once

// The domain manager for tests, in memory: it keeps the registered domains, records every call that
// reached it (in order, as text: "add q1 Work", "remove q1 Work", "list", "signalEnumerator q1 <item>",
// "signalErrorResolved q1 -1000", "userVisibleFolder q1"), fails calls a test scripts and can hold
// removals, or adds, until the test releases them. A domain's folder is <mountsRoot>/<display name>.
//
// Safe from any thread; a held removal waits on its caller's thread. A call whose stop is already
// requested throws CancellationError and is not recorded; a held removal whose stop is requested
// throws CancellationError at once and still takes effect when released, as the system's would.
// Calls keep their order as the system's queue does: a domain added again after a removal was held
// stays registered when that removal is released.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/concurrency/Cancellation.h"
#include "platform/fileprovider/FileProviderDomains.h"
#include "platform/fileprovider/FileProviderDomainsError.h"

namespace orvane::test {

class FakeFileProviderDomains final : public fileprovider::FileProviderDomains {
 public:
  enum class Operation { add, remove, list, signalEnumerator, signalErrorResolved, userVisibleFolder };

  explicit FakeFileProviderDomains(std::filesystem::path mountsRoot = "/fake-mounts")
      : mountsRoot_(std::move(mountsRoot)) {}

  // --- the test's side

  // The next `times` calls of the operation fail with `error` (and change nothing).
  void failNext(Operation operation, std::exception_ptr error, int times = 1) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < times; ++i) failures_[operation].push_back(error);
  }
  // The next confirmed removal of the domain names this recovery folder.
  void setRecoveryFolder(const fileprovider::DomainIdentifier& domain, std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    recoveryFolders_[domain] = std::move(folder);
  }
  // Registered without a call being recorded.
  void setDomains(std::vector<fileprovider::Domain> domains) {
    std::lock_guard lock(mutex_);
    domains_ = std::move(domains);
  }
  std::vector<fileprovider::Domain> domains() const {
    std::lock_guard lock(mutex_);
    return domains_;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  // From now on each removal is recorded and then waits until releaseRemovals().
  void holdRemovals() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // Lets the held removals take effect, in the order they came, and holds no more.
  void releaseRemovals() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    for (auto& removal : held_) settle(*removal);
    held_.clear();
    changed_.notify_all();
  }
  // From now on each add is recorded and then waits until releaseAdds(); it takes effect then.
  void holdAdds() {
    std::lock_guard lock(mutex_);
    holdingAdds_ = true;
  }
  void releaseAdds() {
    std::lock_guard lock(mutex_);
    holdingAdds_ = false;
    ++addsReleased_;
    changed_.notify_all();
  }
  std::size_t heldAdds() const {
    std::lock_guard lock(mutex_);
    return heldAdds_;
  }
  // True once `count` adds are held; false when the limit passed first.
  bool waitForHeldAdds(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return heldAdds_ >= count; });
  }

  std::size_t heldRemovals() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // True once `count` removals are held; false when the limit passed first.
  bool waitForHeldRemovals(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_.size() >= count; });
  }

  // --- FileProviderDomains

  void add(const fileprovider::Domain& domain, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    begin(Operation::add, "add " + domain.identifier + " " + domain.displayName, stop);
    if (holdingAdds_) {
      const auto release = addsReleased_;
      ++heldAdds_;
      changed_.notify_all();
      const bool released = changed_.wait(lock, stop, [&] { return addsReleased_ != release; });
      --heldAdds_;
      if (!released) throw CancellationError();
    }
    addedAt_[domain.identifier] = ++sequence_;
    if (auto* listed = find(domain.identifier)) {
      listed->displayName = domain.displayName;
    } else {
      domains_.push_back(domain);
    }
  }

  fileprovider::DomainRemoved remove(const fileprovider::Domain& domain, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    throwIfCancelled(stop);
    calls_.push_back("remove " + domain.identifier + " " + domain.displayName);
    auto removal = std::make_shared<Removal>();
    removal->domain = domain.identifier;
    removal->sequence = ++sequence_;
    removal->failure = takeFailure(Operation::remove);
    if (holding_) {
      held_.push_back(removal);
      changed_.notify_all();
      if (!changed_.wait(lock, stop, [&] { return removal->settled; })) throw CancellationError();
    } else {
      settle(*removal);
    }
    if (removal->failure) std::rethrow_exception(removal->failure);
    return removal->result;
  }

  std::vector<fileprovider::Domain> list(std::stop_token stop) override {
    std::lock_guard lock(mutex_);
    begin(Operation::list, "list", stop);
    return domains_;
  }

  void signalEnumerator(const fileprovider::DomainIdentifier& domain, const fileprovider::ItemIdentifier& container,
                        std::stop_token stop) override {
    std::lock_guard lock(mutex_);
    begin(Operation::signalEnumerator, "signalEnumerator " + domain + " " + container, stop);
    registered(domain);
  }

  void signalErrorResolved(const fileprovider::DomainIdentifier& domain, fileprovider::FileProviderError::Kind error,
                           std::stop_token stop) override {
    std::lock_guard lock(mutex_);
    begin(Operation::signalErrorResolved,
          "signalErrorResolved " + domain + " " + std::to_string(static_cast<int>(error)), stop);
    registered(domain);
  }

  std::filesystem::path userVisibleFolder(const fileprovider::DomainIdentifier& domain, std::stop_token stop) override {
    std::lock_guard lock(mutex_);
    begin(Operation::userVisibleFolder, "userVisibleFolder " + domain, stop);
    return mountsRoot_ / registered(domain).displayName;
  }

 private:
  struct Removal {
    fileprovider::DomainIdentifier domain;
    std::exception_ptr failure;
    fileprovider::DomainRemoved result;
    std::uint64_t sequence = 0;
    bool settled = false;
  };

  // Under the lock: records the call, then fails it when scripted.
  void begin(Operation operation, std::string call, const std::stop_token& stop) {
    throwIfCancelled(stop);
    calls_.push_back(std::move(call));
    if (auto failure = takeFailure(operation)) std::rethrow_exception(failure);
  }

  std::exception_ptr takeFailure(Operation operation) {
    auto& queue = failures_[operation];
    if (queue.empty()) return nullptr;
    auto failure = queue.front();
    queue.pop_front();
    return failure;
  }

  void settle(Removal& removal) {
    removal.settled = true;
    if (removal.failure || addedAt_[removal.domain] > removal.sequence) return;
    std::erase_if(domains_, [&](const auto& d) { return d.identifier == removal.domain; });
    if (auto folder = recoveryFolders_.extract(removal.domain)) removal.result.recoveryFolders.push_back(folder.mapped());
  }

  fileprovider::Domain* find(const fileprovider::DomainIdentifier& id) {
    for (auto& d : domains_) {
      if (d.identifier == id) return &d;
    }
    return nullptr;
  }
  const fileprovider::Domain& registered(const fileprovider::DomainIdentifier& id) {
    if (auto* d = find(id)) return *d;
    throw fileprovider::FileProviderDomainsError::unknownDomain(id);
  }

  const std::filesystem::path mountsRoot_;

  mutable std::mutex mutex_;  // guards the fields below
  mutable std::condition_variable_any changed_;
  std::vector<fileprovider::Domain> domains_;
  std::vector<std::string> calls_;
  std::map<Operation, std::deque<std::exception_ptr>> failures_;
  std::map<fileprovider::DomainIdentifier, std::filesystem::path> recoveryFolders_;
  std::uint64_t sequence_ = 0;  // orders adds and removals
  std::map<fileprovider::DomainIdentifier, std::uint64_t> addedAt_;
  bool holding_ = false;
  bool holdingAdds_ = false;
  std::size_t heldAdds_ = 0;
  std::uint64_t addsReleased_ = 0;  // raised by each releaseAdds()
  std::vector<std::shared_ptr<Removal>> held_;
};

}  // namespace orvane::test
