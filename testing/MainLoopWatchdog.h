#pragma once

// Measures how long the main thread's event loop went without turning: a timer every `tick`
// records how late it fired. worstStall() is the longest lateness seen while the watchdog lived
// and the loop ran (a test spins the loop, e.g. with spinUntil). A stall is seen only once the
// timer fires after it: spin a few ticks more after the last step before reading. Main thread only.

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace orvane::test {

// The longest a main-loop turn may take in a test. A call that waits on a held party stalls for
// the whole hold, which the tests keep at 200 ms or more (or for ever), so an instrumented build's
// slower main-thread work gets more room without hiding one.
#ifdef __SANITIZE_ADDRESS__
inline constexpr std::chrono::milliseconds stallLimit{150};
#else
inline constexpr std::chrono::milliseconds stallLimit{50};
#endif

class MainLoopWatchdog {
 public:
  explicit MainLoopWatchdog(std::chrono::milliseconds tick = std::chrono::milliseconds(5)) : tick_(tick) {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = std::chrono::steady_clock::now();
      worst_ = std::max(worst_, std::chrono::duration_cast<std::chrono::milliseconds>(now - last_ - tick_));
      last_ = now;
    });
    last_ = std::chrono::steady_clock::now();
    timer_.start(tick_);
  }

  std::chrono::milliseconds worstStall() const { return worst_; }
  // Starts the measurement over, e.g. after a set-up step that may block.
  void reset() {
    worst_ = std::chrono::milliseconds(0);
    last_ = std::chrono::steady_clock::now();
  }

 private:
  const std::chrono::milliseconds tick_;
  QTimer timer_;
  std::chrono::steady_clock::time_point last_;
  std::chrono::milliseconds worst_{0};
};

}  // namespace orvane::test
