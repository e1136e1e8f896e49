/*
 * Fires the confetti once: each layout with a positive width queues an attempt on the clock, and
 * the first attempt whose size still matches the newest layout sets fired and schedules burst 250
 * ms later.
 */
#include "app/screens/transfer/ConfettiTrigger.h"

namespace orvane::app::transfer_screens {

namespace {

constexpr auto burstDelay = std::chrono::milliseconds(250);

}  // namespace

ConfettiTrigger::ConfettiTrigger(QObject* parent) : QObject(parent), clock_(AppClock::system()) {}

void ConfettiTrigger::layout(double width, double height) {
  // The size is stored even after firing or at zero width, so every queued attempt compares
  // against the newest size.
  size_ = QSizeF(width, height);
  if (fired_ || width <= 0) return;
  const QSizeF seen = size_;
  timers_.push_back(clock_->startTimer(std::chrono::nanoseconds(0), [this, seen] { attempt(seen); }));
}

void ConfettiTrigger::attempt(QSizeF size) {
  // A later layout changed the size: its own attempt decides.
  if (fired_ || size != size_) return;
  fired_ = true;
  emit firedChanged();
  timers_.push_back(clock_->startTimer(burstDelay, [this] { emit burst(); }));
}

}  // namespace orvane::app::transfer_screens
