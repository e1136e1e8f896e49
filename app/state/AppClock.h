#pragma once

// The application's one source of time: the wall clock, the continuous monotonic clock
// (BootClock, which counts through a suspend) and one-shot timers on it. Every sleep and deadline
// of the application goes through here, so tests drive time by hand (testing/ManualAppClock.h).
//
// Main thread only. A timer calls its action once on the main thread when its delay has passed on
// the continuous clock, unless it was cancelled or destroyed first; destroying the handle cancels.
// The real timers are CLOCK_BOOTTIME timerfds under a QSocketNotifier.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/concurrency/ContinuousClock.h"

namespace orvane::app {

class AppTimer {
 public:
  virtual ~AppTimer() = default;
  virtual void cancel() = 0;
  // True until the action ran or the timer was cancelled.
  virtual bool isActive() const = 0;
};

class AppClock {
 public:
  virtual ~AppClock() = default;

  virtual std::chrono::system_clock::time_point wallNow() const = 0;
  virtual BootClock::time_point bootNow() const = 0;
  // A zero or negative delay fires on the next turn of the event loop, never inside this call.
  [[nodiscard]] virtual std::unique_ptr<AppTimer> startTimer(std::chrono::nanoseconds delay,
                                                             std::function<void()> action) = 0;

  // The machine's clocks.
  static std::shared_ptr<AppClock> system();
};

}  // namespace orvane::app
