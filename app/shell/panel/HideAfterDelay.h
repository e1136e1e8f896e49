#pragma once

// Takes a confirmation away after a delay: `start` runs `hide` once when the delay has passed on the
// application clock, unless `cancel`, a later `start` or the destruction came first. A cancelled
// hide never runs. The fade is the view's. Main thread only.

#include <chrono>
#include <functional>
#include <memory>

#include "app/state/AppClock.h"

namespace orvane::app::panel {

class HideAfterDelay {
 public:
  explicit HideAfterDelay(std::shared_ptr<AppClock> clock) : clock_(std::move(clock)) {}

  void start(std::chrono::nanoseconds delay, std::function<void()> hide) {
    cancel();
    timer_ = clock_->startTimer(delay, std::move(hide));
  }
  void cancel() {
    if (timer_) timer_->cancel();
    timer_.reset();
  }
  bool isPending() const { return timer_ && timer_->isActive(); }

 private:
  const std::shared_ptr<AppClock> clock_;
  std::unique_ptr<AppTimer> timer_;
};

}  // namespace orvane::app::panel
