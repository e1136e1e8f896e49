/*
 * Picks the tray dot override from the current draft's state, and remembers when "done" was first
 * seen so the finished dot lasts one window from then.
 */
#include "app/shell/FinishedTransferDot.h"

namespace orvane::app {

FinishedTransferDot::FinishedTransferDot(std::shared_ptr<AppClock> clock, std::function<void()> refresh)
    : clock_(std::move(clock)), refresh_(std::move(refresh)) {}

StatusDotOverride FinishedTransferDot::override(const std::optional<std::string>& draftState) {
  // An active transfer clears the done time, so a later "done" starts a fresh window.
  if (draftState == "uploading" || draftState == "zip_wait") {
    finishedAt_.reset();
    return StatusDotOverride::transferInProgress;
  }
  if (draftState != "done") {
    finishedAt_.reset();
    return StatusDotOverride::idle;
  }
  const auto now = clock_->bootNow();
  if (!finishedAt_) {
    finishedAt_ = now;
    // Armed once per done period. At 4.1 s the refresh calls override again, which finds 4.1 ≥ 4 s
    // and returns idle.
    recheck_ = clock_->startTimer(recheckAfter, [this] { refresh_(); });
  }
  return now - *finishedAt_ < window ? StatusDotOverride::transferFinished : StatusDotOverride::idle;
}

}  // namespace orvane::app
