#pragma once

// A continuous clock that only moves when a test sleeps on it: each sleep jumps to its deadline at
// once and is recorded. A hook runs at the start of each sleep, e.g. to cancel the sleeper.

#include <functional>
#include <mutex>
#include <vector>

#include "platform/concurrency/Cancellation.h"
#include "platform/concurrency/ContinuousClock.h"

namespace orvane::test {

class ManualContinuousClock final : public ContinuousClock {
 public:
  Instant now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  void sleepUntil(Instant deadline, std::stop_token stop) const override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(deadline - now_);
      hook = onSleep_;
    }
    if (hook) hook();
    throwIfCancelled(stop);
    std::lock_guard lock(mutex_);
    if (deadline > now_) now_ = deadline;
  }

  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  void onSleep(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    onSleep_ = std::move(hook);
  }
  // How long each sleep was asked to last, in order.
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  mutable Instant now_{std::chrono::hours(100)};
  mutable std::vector<std::chrono::nanoseconds> sleeps_;
  std::function<void()> onSleep_;
};

}  // namespace orvane::test
