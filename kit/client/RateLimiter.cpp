/*
 * A token bucket. Permits refill at the per-minute rate divided by 60 per second, capped at the
 * burst, and refill runs each time a permit is requested. The bucket starts full.
 */
#include "kit/client/RateLimiter.h"

#include <algorithm>
#include <thread>

namespace orvane {

RateLimiter::RateLimiter(int permitsPerMinute, int burst, Clock clock, Sleep sleep)
    : permitsPerSecond_(static_cast<double>(permitsPerMinute) / 60.0),
      burst_(static_cast<double>(burst)),
      clock_(std::move(clock)),
      sleep_(std::move(sleep)),
      availablePermits_(burst_),
      lastRefillAt_(clock_()) {}

void RateLimiter::defaultSleep(std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }

void RateLimiter::refill() {
  const TimePoint now = clock_();
  const double elapsed = std::chrono::duration<double>(now - lastRefillAt_).count();
  // Zero elapsed leaves everything as it was.
  if (elapsed > 0) {
    // At 60 a minute, 0.5 s adds 0.5 permit; from 19.8 the cap stops it at 20.
    availablePermits_ = std::min(availablePermits_ + elapsed * permitsPerSecond_, burst_);
    lastRefillAt_ = now;
  } else if (elapsed < 0) {
    // The clock went back: restart the count from now, taking nothing away.
    lastRefillAt_ = now;
  }
}

bool RateLimiter::takeIfAvailable() {
  std::lock_guard lock(mutex_);
  refill();
  // Fractions build up across calls, but taking needs a whole permit.
  if (availablePermits_ < 1.0) return false;
  availablePermits_ -= 1.0;
  return true;
}

bool RateLimiter::tryAcquire() { return takeIfAvailable(); }

// The lock is released during each pause, so other callers may take the permit first.
void RateLimiter::acquire() {
  while (!takeIfAvailable()) sleep_(pausePerCheck);
}

double RateLimiter::availablePermits() const {
  std::lock_guard lock(mutex_);
  return availablePermits_;
}

RateLimiter::TimePoint RateLimiter::lastRefillAt() const {
  std::lock_guard lock(mutex_);
  return lastRefillAt_;
}

}  // namespace orvane
