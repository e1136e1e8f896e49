#pragma once

// A continuous clock that moves only when the test advances it. A sleeper waits, without real
// time passing, until the clock reaches its deadline or its sleep is cancelled; so a thread that
// sleeps on it runs exactly when the test says the time has come.

#include <condition_variable>
#include <mutex>

#include "platform/concurrency/Cancellation.h"
#include "platform/concurrency/ContinuousClock.h"

namespace orvane::test {

class SteppedContinuousClock final : public ContinuousClock {
 public:
  Instant now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  void sleepUntil(Instant deadline, std::stop_token stop) const override {
    std::unique_lock lock(mutex_);
    moved_.wait(lock, stop, [&] { return now_ >= deadline; });
    lock.unlock();
    throwIfCancelled(stop);
  }

  void advance(std::chrono::nanoseconds by) {
    {
      std::lock_guard lock(mutex_);
      now_ += by;
    }
    moved_.notify_all();
  }

 private:
  mutable std::mutex mutex_;  // guards the field below
  mutable std::condition_variable_any moved_;
  Instant now_{std::chrono::hours(100)};
};

}  // namespace orvane::test
