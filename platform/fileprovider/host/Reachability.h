#pragma once

// Whether the host may send a call that needs the service now. After an answer that says the
// service cannot be reached, the domain is offline: calls that need the network fail at once,
// without reaching the extension, until the extension says the error is resolved or a probe gets
// through. The probe is the first such call once the interval has passed since going offline or
// since the last probe; its answer decides the state again.
//
// Any thread. The clock is injected so tests move time themselves.

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/concurrency/ContinuousClock.h"

namespace orvane::fileprovider::host {

class Reachability {
 public:
  Reachability(std::shared_ptr<const ContinuousClock> clock, std::chrono::nanoseconds probeInterval)
      : clock_(std::move(clock)), probeInterval_(probeInterval) {}

  // True when the call may go to the extension (online, or this call is the probe).
  bool mayCall();
  // What the extension answered a call that needed the service (null: it succeeded).
  void answered(const std::exception_ptr& error);
  // The extension resolved the error it reported.
  void errorResolved();
  bool offline() const;

 private:
  const std::shared_ptr<const ContinuousClock> clock_;
  const std::chrono::nanoseconds probeInterval_;

  mutable std::mutex mutex_;  // guards the fields below
  bool offline_ = false;
  ContinuousClock::Instant nextProbe_{};
};

}  // namespace orvane::fileprovider::host
