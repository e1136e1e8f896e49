#pragma once

// The model's own time: a logical clock that starts at a fixed instant and moves 1 ms per change,
// so every stamp differs from the last and a run stamps the same times every time. A service that a
// person uses follows the wall clock instead, still 1 ms on at least per change.

#include <chrono>
#include <string>

namespace orvane::testing {

using ModelTime = std::chrono::sys_time<std::chrono::milliseconds>;

// ISO 8601 UTC with milliseconds ("2026-03-01T09:00:00.001Z"); later instants order later as text.
std::string isoText(ModelTime time);

class ModelClock {
 public:
  // The next instant, as text.
  std::string tick();
  // The next instant, for stamps that are worked out from it (an expiry days later).
  ModelTime advance();
  // From now on each instant is the wall clock's time, or 1 ms after the last when that is later:
  // what the demo's user makes is stamped now, so a Transfer they send is not born expired.
  void followWallClock();

 private:
  bool followsWallClock_ = false;
  ModelTime now_ = std::chrono::sys_days{std::chrono::year{2026} / std::chrono::March / 1} + std::chrono::hours{9};
};

}  // namespace orvane::testing
