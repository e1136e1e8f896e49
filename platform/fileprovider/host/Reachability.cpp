/*
 * Keeps the offline flag and the next probe time under one mutex: mayCall reads and advances them,
 * while answered and errorResolved set them.
 */
#include "platform/fileprovider/host/Reachability.h"

#include "platform/fileprovider/host/ErrnoMapping.h"

namespace orvane::fileprovider::host {

bool Reachability::mayCall() {
  std::lock_guard lock(mutex_);
  if (!offline_) return true;
  const auto now = clock_->now();
  if (now < nextProbe_) return false;
  // Letting this call through as the probe moves the next probe a full interval on, so other
  // callers are refused until an answer arrives or the interval passes again.
  nextProbe_ = now + probeInterval_;
  return true;
}

void Reachability::answered(const std::exception_ptr& error) {
  const bool unreachable = isUnreachable(error);
  std::lock_guard lock(mutex_);
  // The probe time is set only on the change to offline. While already offline, mayCall moves it
  // instead.
  if (unreachable && !offline_) nextProbe_ = clock_->now() + probeInterval_;
  // Any other answer, an error included, came from somewhere that was reached.
  offline_ = unreachable;
}

void Reachability::errorResolved() {
  std::lock_guard lock(mutex_);
  offline_ = false;
}

bool Reachability::offline() const {
  std::lock_guard lock(mutex_);
  return offline_;
}

}  // namespace orvane::fileprovider::host
