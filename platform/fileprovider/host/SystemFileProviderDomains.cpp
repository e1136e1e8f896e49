/*
 * Turns SystemDomainManagement's completion-based calls into blocking ones. await makes a shared
 * Answer, passes it to the call's completion and blocks until deliver fills it or the stop token
 * fires. The completion holds the Answer too, so one that arrives after a stop writes into an
 * Answer nobody reads any more. Calls for one domain first look up its manager and throw
 * unknownDomain when there is none.
 */
#include "platform/fileprovider/host/SystemFileProviderDomains.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/concurrency/Cancellation.h"
#include "platform/fileprovider/FileProviderDomainsError.h"

namespace orvane::fileprovider::host {

namespace {

// One completion's value or error, waited for by the caller. Shared with the completion, which may
// come after the caller stopped waiting.
template <class T>
class Answer {
 public:
  void deliver(T value, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    // Only the first delivery counts; any later one is ignored.
    if (arrived_) return;
    value_ = std::move(value);
    error_ = std::move(error);
    arrived_ = true;
    arrivedSignal_.notify_all();
  }

  T wait(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    // The stop-aware wait returns false when a stop is requested before anything arrived. The
    // caller then gets CancellationError while the request itself goes on.
    if (!arrivedSignal_.wait(lock, stop, [&] { return arrived_; })) throw CancellationError();
    if (error_) std::rethrow_exception(error_);
    // value_ is set whenever error_ is null, because deliver stores both under the lock.
    return std::move(*value_);
  }

 private:
  std::mutex mutex_;  // guards the fields below
  std::condition_variable_any arrivedSignal_;
  bool arrived_ = false;
  std::optional<T> value_;
  std::exception_ptr error_;
};

// An empty value for completions that carry only an error.
struct Done {};

// Starts a completion-based call and waits for it.
template <class T, class Start>
T await(const std::stop_token& stop, Start start) {
  // A stop already requested throws before the request starts, so nothing is queued.
  throwIfCancelled(stop);
  auto answer = std::make_shared<Answer<T>>();
  start(answer);
  return answer->wait(stop);
}

ManagerCompletion completes(const std::shared_ptr<Answer<Done>>& answer) {
  return [answer](std::exception_ptr error) { answer->deliver({}, error); };
}

}  // namespace

SystemFileProviderDomains::SystemFileProviderDomains(std::shared_ptr<SystemDomainManagement> management)
    : management_(std::move(management)) {}

void SystemFileProviderDomains::add(const Domain& domain, std::stop_token stop) {
  // Capturing by reference holds up because start runs synchronously inside await, before await
  // returns.
  await<Done>(stop, [&](auto answer) { management_->add(domain, completes(answer)); });
}

DomainRemoved SystemFileProviderDomains::remove(const Domain& domain, std::stop_token stop) {
  return await<DomainRemoved>(stop, [&](auto answer) {
    management_->removeWithRecovery(domain, [answer](auto folders, std::exception_ptr error) {
      answer->deliver({std::move(folders)}, error);
    });
  });
}

std::vector<Domain> SystemFileProviderDomains::list(std::stop_token stop) {
  return await<std::vector<Domain>>(stop, [&](auto answer) {
    management_->getDomains([answer](auto domains, std::exception_ptr error) { answer->deliver(std::move(domains), error); });
  });
}

void SystemFileProviderDomains::signalEnumerator(const DomainIdentifier& domain, const ItemIdentifier& container,
                                                 std::stop_token stop) {
  auto manager = managerOf(domain);
  await<Done>(stop, [&](auto answer) { manager->signalEnumerator(container, completes(answer)); });
}

void SystemFileProviderDomains::signalErrorResolved(const DomainIdentifier& domain, FileProviderError::Kind error,
                                                    std::stop_token stop) {
  auto manager = managerOf(domain);
  await<Done>(stop, [&](auto answer) {
    manager->signalErrorResolved(std::make_exception_ptr(FileProviderError(error)), completes(answer));
  });
}

std::filesystem::path SystemFileProviderDomains::userVisibleFolder(const DomainIdentifier& domain, std::stop_token stop) {
  auto manager = managerOf(domain);
  return await<std::filesystem::path>(stop, [&](auto answer) {
    manager->getUserVisibleURL(std::string(rootContainer), [answer](auto url, std::exception_ptr error) {
      // The root container is asked for. An absent path with no error becomes an empty path.
      answer->deliver(url.value_or(std::filesystem::path()), error);
    });
  });
}

std::shared_ptr<DomainManager> SystemFileProviderDomains::managerOf(const DomainIdentifier& domain) const {
  // The display name is left empty; the lookup uses the identifier alone.
  if (auto manager = management_->manager({domain, ""})) return manager;
  throw FileProviderDomainsError::unknownDomain(domain);
}

}  // namespace orvane::fileprovider::host
