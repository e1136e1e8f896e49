/*
 * Computes the dot's opacity from the time since the pulse started, and keeps a repeating frame
 * timer that calls repaint while the pulse runs. Whether the timer exists is what isPulsing
 * reports.
 */
#include "app/shell/DotPulse.h"

#include <cmath>
#include <numbers>

namespace orvane::app {

DotPulse::DotPulse(std::shared_ptr<AppClock> clock, std::function<void()> repaint)
    : clock_(std::move(clock)), repaint_(std::move(repaint)) {}

void DotPulse::setPulsing(bool pulsing) {
  if (pulsing == isPulsing()) return;
  if (!pulsing) {
    frame_.reset();
    return;
  }
  startedAt_ = clock_->bootNow();
  scheduleFrame();
}

double DotPulse::opacity() const {
  if (!isPulsing()) return 1.0;
  const double half = std::chrono::duration<double>(halfCycle).count();
  const double elapsed = std::chrono::duration<double>(clock_->bootNow() - startedAt_).count();
  // Worked example: at 1.65 s elapsed, fmod(1.65, 2.2) / 1.1 = 1.5, which folds back to 0.5. The
  // cosine ease gives 0.5, so the opacity is 1 - 0.65 × 0.5 = 0.675.
  double phase = std::fmod(elapsed, 2 * half) / half;  // 0..2
  if (phase > 1) phase = 2 - phase;                    // there and back
  const double eased = 0.5 - 0.5 * std::cos(std::numbers::pi * phase);
  return 1.0 - (1.0 - lowest) * eased;
}

void DotPulse::scheduleFrame() {
  // The interval is 2 × 1100 / 8 = 275 ms; each tick arms the next frame first, then repaints.
  frame_ = clock_->startTimer(2 * halfCycle / framesPerCycle, [this] {
    scheduleFrame();
    repaint_();
  });
}

}  // namespace orvane::app
