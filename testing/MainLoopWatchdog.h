#pragma once

// Measures how long the main thread's event loop went without turning: a timer every `tick`
// records how late it fired. worstStall() is the longest lateness seen while the watchdog lived
// and the loop ran (a test spins the loop, e.g. with spinUntil). A stall is seen only once the
// timer fires after it: spin a few ticks more after the last step before reading. Main thread only.
// Time the thread spent ready to run but waiting for a processor (other tests running alongside
// on a busy machine) is not the program's stall and is left out, where the kernel reports it.

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>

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
      const auto waited = runQueueWait();
      const auto late = now - last_ - tick_ - (waited - lastWaited_);
      worst_ = std::max(worst_, std::chrono::duration_cast<std::chrono::milliseconds>(late));
      last_ = now;
      lastWaited_ = waited;
    });
    last_ = std::chrono::steady_clock::now();
    lastWaited_ = runQueueWait();
    timer_.start(tick_);
  }

  std::chrono::milliseconds worstStall() const { return worst_; }
  // Starts the measurement over, e.g. after a set-up step that may block.
  void reset() {
    worst_ = std::chrono::milliseconds(0);
    last_ = std::chrono::steady_clock::now();
    lastWaited_ = runQueueWait();
  }

 private:
  // How long this thread has waited on a run queue in all (the second field of its schedstat);
  // zero where the kernel does not say.
  static std::chrono::nanoseconds runQueueWait() {
    std::ifstream stats("/proc/thread-self/schedstat");
    std::uint64_t running = 0;
    std::uint64_t waiting = 0;
    if (!(stats >> running >> waiting)) return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(waiting);
  }

  const std::chrono::milliseconds tick_;
  QTimer timer_;
  std::chrono::steady_clock::time_point last_;
  std::chrono::nanoseconds lastWaited_{0};
  std::chrono::milliseconds worst_{0};
};

}  // namespace orvane::test
