/*
 * Checks an update feed on a repeating timer and on the user's request. Scheduled results only
 * reach onUpdateAvailabilityChange, and failures only the log. The user's check always ends in one
 * of the windows' three outcomes.
 */
#include "app/shell/UpdaterController.h"

#include "platform/log/Log.h"

namespace orvane::app {
namespace {

const log::Logger& updateLog() {
  static const log::Logger instance("app.orvane.desktop", "update");
  return instance;
}

}  // namespace

UpdaterController::UpdaterController(std::string feedURL, std::string currentVersion, std::shared_ptr<AppClock> clock,
                                     std::shared_ptr<desktop::UpdateWindows> windows)
    : feedURL_(std::move(feedURL)),
      currentVersion_(std::move(currentVersion)),
      clock_(std::move(clock)),
      windows_(std::move(windows)) {
  // An empty feed arms no timer, so scheduledCheck never runs.
  if (!feedURL_.empty()) next_ = clock_->startTimer(std::chrono::nanoseconds(0), [this] { scheduledCheck(); });
}

void UpdaterController::scheduledCheck() {
  // The next check is armed before fetching, so a slow or failing fetch never stops the daily
  // schedule; assigning next_ replaces the previous timer.
  next_ = clock_->startTimer(checkInterval, [this] { scheduledCheck(); });
  // Overlapping scheduled checks are skipped while one still waits for the feed.
  if (scheduledInFlight_) return;
  scheduledInFlight_ = true;
  feed_.fetch(feedURL_, [this](std::variant<desktop::UpdateInfo, desktop::UpdateFeedFailure> result) {
    scheduledInFlight_ = false;
    if (auto* failure = std::get_if<desktop::UpdateFeedFailure>(&result)) {
      updateLog().notice("orvane: update check failed: " + failure->reason);
      return;
    }
    const auto& info = std::get<desktop::UpdateInfo>(result);
    // Only a strictly newer version is passed on, and only when a handler is set.
    if (desktop::isNewerVersion(info.version, currentVersion_) && onUpdateAvailabilityChange) {
      onUpdateAvailabilityChange(info.version);
    }
  });
}

void UpdaterController::checkForUpdates() {
  // The user's check ignores scheduledInFlight_, so it can run beside a scheduled one.
  if (feedURL_.empty()) {
    windows_->showFailed("This copy of Orvane has no update feed.");
    return;
  }
  feed_.fetch(feedURL_, [this](std::variant<desktop::UpdateInfo, desktop::UpdateFeedFailure> result) {
    if (auto* failure = std::get_if<desktop::UpdateFeedFailure>(&result)) {
      windows_->showFailed(failure->reason);
      return;
    }
    const auto& info = std::get<desktop::UpdateInfo>(result);
    if (desktop::isNewerVersion(info.version, currentVersion_)) {
      windows_->showAvailable(info.version, info.url);
    } else {
      windows_->showUpToDate(currentVersion_);
    }
  });
}

}  // namespace orvane::app
