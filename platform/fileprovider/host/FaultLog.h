#pragma once

// Faults seen after the call they belong to had already returned (a completion that came again
// later). Shared by the host and every completion it hands out; any thread.

#include <mutex>
#include <string>
#include <vector>

namespace orvane::fileprovider::host {

class FaultLog {
 public:
  void add(std::string fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
  }
  std::vector<std::string> faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
  }

 private:
  mutable std::mutex mutex_;  // guards the field below
  std::vector<std::string> faults_;
};

}  // namespace orvane::fileprovider::host
