#include "platform/concurrency/ContinuousClock.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/concurrency/Cancellation.h"

namespace orvane {
namespace {

class SystemContinuousClock final : public ContinuousClock {
 public:
  Instant now() const override { return BootClock::now(); }

  void sleepUntil(Instant deadline, std::stop_token stop) const override {
    // The condition variable waits on a clock that stops during a suspend, so wait in short
    // slices and read the boot clock again after each.
    constexpr std::chrono::nanoseconds slice = std::chrono::seconds(1);
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    for (Instant at = now(); at < deadline; at = now()) {
      throwIfCancelled(stop);
      wakeUp.wait_for(lock, stop, std::min(slice, deadline - at), [] { return false; });
    }
    throwIfCancelled(stop);
  }
};

}  // namespace

BootClock::time_point BootClock::now() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

std::shared_ptr<const ContinuousClock> ContinuousClock::system() {
  return std::make_shared<const SystemContinuousClock>();
}

}  // namespace orvane
