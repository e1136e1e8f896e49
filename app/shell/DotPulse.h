#pragma once

// The pulsing dot's opacity: from 1.0 to 0.35 and back, 1.1 seconds each way, eased in and out,
// without end. A tray takes only finished images, so the pulse re-paints the icon a few times a
// cycle on the application clock. Main thread; the frame timer is owned here.

#include <chrono>
#include <functional>
#include <memory>

#include "app/state/AppClock.h"

namespace orvane::app {

class DotPulse {
 public:
  static constexpr std::chrono::milliseconds halfCycle{1100};
  static constexpr int framesPerCycle = 8;
  static constexpr double lowest = 0.35;

  // repaint: paints the icon again with opacity(); run at each frame while pulsing.
  DotPulse(std::shared_ptr<AppClock> clock, std::function<void()> repaint);

  // Starting an already running pulse leaves it as it is; stopping sets the opacity back to 1.
  void setPulsing(bool pulsing);
  bool isPulsing() const { return frame_ != nullptr; }
  double opacity() const;

 private:
  void scheduleFrame();

  const std::shared_ptr<AppClock> clock_;
  const std::function<void()> repaint_;
  BootClock::time_point startedAt_{};
  std::unique_ptr<AppTimer> frame_;
};

}  // namespace orvane::app
