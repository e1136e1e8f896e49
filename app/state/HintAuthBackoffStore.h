#pragma once

// The per-quivel back-off between token refreshes started by hint-channel errors. An entry is the
// number of refreshes started in the current run of errors and when the last one started, on
// the continuous monotonic clock, so setting the wall clock neither delays nor hastens a refresh.
//
// First error: refresh, (1, now). Later: refresh when at least min(2 x 2^attempts, 60) s have
// passed since the last refresh, storing attempts + 1; otherwise keep the entry and drop the
// error. More than 120 s since the last refresh starts the run over at (1, now).
//
// In memory for the run; main thread only.

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "platform/concurrency/ContinuousClock.h"

namespace orvane::app {

class HintAuthBackoffStore {
 public:
  struct Entry {
    int attempts = 0;
    BootClock::time_point lastAttemptAt;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  struct Decision {
    bool proceed = false;
    Entry next;
  };

  static constexpr std::chrono::seconds kRunReset{120};
  static constexpr std::chrono::seconds kLongestWait{60};

  // Decides for one error of the quivel at `now` and stores the decision's entry.
  Decision decide(const std::string& quivelId, BootClock::time_point now);

  std::optional<Entry> entry(const std::string& quivelId) const;

  // The wait after `attempts` refreshes: 4, 8, 16, 32, then 60 seconds.
  static std::chrono::seconds waitAfter(int attempts);

 private:
  std::map<std::string, Entry> byQuivel_;
};

}  // namespace orvane::app
