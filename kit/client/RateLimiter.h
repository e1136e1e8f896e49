#pragma once

// The token bucket in front of every REST request of a process (60 a minute, burst 20).
// Waiting callers are not queued: each checks again after its own 50 ms pause.

#include <chrono>
#include <functional>
#include <mutex>

namespace orvane {

class RateLimiter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;
  using Sleep = std::function<void(std::chrono::nanoseconds)>;

  static constexpr std::chrono::milliseconds pausePerCheck{50};

  // A monotonic clock by default, so a wall clock set back never holds the bucket empty.
  RateLimiter(int permitsPerMinute, int burst, Clock clock = std::chrono::steady_clock::now,
              Sleep sleep = defaultSleep);

  // Takes a permit when one is available.
  bool tryAcquire();
  // Returns once the caller holds a permit. Not cancellable: a request that asked goes out.
  void acquire();

  double availablePermits() const;
  TimePoint lastRefillAt() const;

 private:
  static void defaultSleep(std::chrono::nanoseconds d);
  bool takeIfAvailable();  // refill and take, under the lock
  void refill();

  const double permitsPerSecond_;
  const double burst_;
  const Clock clock_;
  const Sleep sleep_;
  mutable std::mutex mutex_;
  double availablePermits_;
  TimePoint lastRefillAt_;
};

}  // namespace orvane
