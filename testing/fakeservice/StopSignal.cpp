/*
 * Wakes every sleeper at once when raised. The flag never resets, so sleeps begun after a raise
 * return immediately.
 */
#include "testing/fakeservice/StopSignal.h"

namespace orvane::testing {

void StopSignal::raise() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  raised_.notify_all();
}

bool StopSignal::sleepFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !raised_.wait_for(lock, duration, [&] { return stopping_; });
}

}  // namespace orvane::testing
