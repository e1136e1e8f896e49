#pragma once

// Waits for one completion with a time limit. The completion handed to the extension delivers
// into the gate from any thread; the host takes the first value. A completion that never comes
// fails the take; one that comes twice fails it when the second came first, or is written to the
// fault log when it comes after the host took the first.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/fileprovider/host/FaultLog.h"
#include "platform/fileprovider/host/TestHostError.h"

namespace orvane::fileprovider::host {

template <typename T>
class CompletionGate {
 public:
  CompletionGate(std::string call, std::shared_ptr<FaultLog> faults)
      : call_(std::move(call)), faults_(std::move(faults)) {}

  void deliver(T value) {
    std::lock_guard lock(mutex_);
    ++count_;
    if (count_ == 1) {
      value_ = std::move(value);
      arrived_.notify_all();
    } else if (taken_) {
      faults_->add(call_ + ": completed again after its first completion was taken");
    }
  }

  bool delivered() const {
    std::lock_guard lock(mutex_);
    return count_ > 0;
  }

  T take(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    bool arrived = arrived_.wait_for(lock, limit, [&] { return count_ > 0; });
    taken_ = true;
    if (!arrived) throw TestHostError(TestHostError::Kind::completionMissing, call_ + ": no completion in time");
    if (count_ > 1) throw TestHostError(TestHostError::Kind::completedTwice, call_ + ": completed twice");
    return std::move(*value_);
  }

 private:
  const std::string call_;
  const std::shared_ptr<FaultLog> faults_;

  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable arrived_;
  int count_ = 0;
  bool taken_ = false;
  std::optional<T> value_;
};

}  // namespace orvane::fileprovider::host
