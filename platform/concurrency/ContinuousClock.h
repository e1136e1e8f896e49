#pragma once

// The continuous monotonic clock: it keeps counting while the computer sleeps (CLOCK_BOOTTIME),
// so a wait measured on it ends on time after a suspend. Injectable, so tests never sleep.

#include <chrono>
#include <memory>
#include <stop_token>

namespace orvane {

// A std::chrono clock over CLOCK_BOOTTIME.
struct BootClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

class ContinuousClock {
 public:
  using Instant = BootClock::time_point;

  virtual ~ContinuousClock() = default;
  virtual Instant now() const = 0;
  // Returns once now() has reached deadline; throws CancellationError as soon as stop is requested.
  virtual void sleepUntil(Instant deadline, std::stop_token stop) const = 0;

  // The machine's clock.
  static std::shared_ptr<const ContinuousClock> system();
};

}  // namespace orvane
