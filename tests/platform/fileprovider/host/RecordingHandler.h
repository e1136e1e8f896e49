#pragma once

// A control handler for tests: records every request in order and answers from a fixed script
// (identify of a path named "gone" is noSuchItem; an action without paths fails; domainsChanged
// names one recovery folder). Given the registry, it takes a removed domain's entry off as the
// host does.

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/host/ControlServer.h"
#include "platform/fileprovider/host/DomainControlError.h"
#include "platform/fileprovider/host/DomainRegistry.h"

namespace orvane::fileprovider::host {

// Records every request and answers from a script.
class RecordingHandler : public ControlHandler {
 public:
  std::vector<std::filesystem::path> domainsChanged() override {
    record(DomainsChanged{});
    return {"/home/u/Orvane Recovery/Work 2024-05-06"};
  }
  std::vector<std::filesystem::path> domainRemoved(const DomainIdentifier& domain) override {
    record(DomainsChanged{domain});
    if (failRemovals) throw DomainControlError(DomainControlError::Kind::recoveryFailed, "a file could not be moved");
    if (registry) {
      if (auto listed = registry->find(domain); listed && listed->beingRemoved()) registry->remove(domain);
    }
    return {"/home/u/Orvane Recovery/Work 2024-05-06"};
  }
  void signalEnumerator(const DomainIdentifier& domain, const ItemIdentifier& container) override {
    record(SignalEnumerator{domain, container});
  }
  void signalErrorResolved(const DomainIdentifier& domain, const ErrorIdentity& error) override {
    record(SignalErrorResolved{domain, error});
  }
  Identified identify(const std::filesystem::path& path) override {
    record(Identify{path.string()});
    if (path.filename() == "gone") throw FileProviderError::noSuchItem();
    return {"q1", "item-7"};
  }
  void action(ControlAction name, const std::vector<std::filesystem::path>& paths) override {
    std::vector<std::string> texts(paths.begin(), paths.end());
    record(Action{name, texts});
    if (paths.empty()) throw DomainControlError(DomainControlError::Kind::hostFailed, "no paths given");
  }

  std::optional<DomainRegistry> registry;  // set before the first request
  std::atomic<bool> failRemovals{false};   // a removal fails as the host's does: the entry stays

  std::vector<ControlRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void record(ControlRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  mutable std::mutex mutex_;
  std::vector<ControlRequest> requests_;
};

}  // namespace orvane::fileprovider::host
