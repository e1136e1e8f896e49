#pragma once

// Update checks. Scheduled checks, at start and then daily, read the update feed and pass a
// version newer than ours to onUpdateAvailabilityChange, which the panel shows; they never show
// a window and never withdraw a version. checkForUpdates() is the user's check: it always ends in
// a window of its own (up to date, the newer version with its download button, or failed). We
// only tell the user: nothing is downloaded or installed here.
//
// An empty feed address turns scheduled checks off. Main thread; timers on the application clock.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state/AppClock.h"
#include "platform/desktop/UpdateFeed.h"
#include "platform/desktop/UpdateWindows.h"

namespace orvane::app {

class UpdaterController final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::hours checkInterval{24};

  // Schedules the first check at once (on the next turn of the event loop).
  UpdaterController(std::string feedURL, std::string currentVersion, std::shared_ptr<AppClock> clock,
                    std::shared_ptr<desktop::UpdateWindows> windows);

  // Set by the status item controller; none: found versions reach no one.
  std::function<void(std::optional<std::string> version)> onUpdateAvailabilityChange;

  void checkForUpdates();
  // A scheduled check is waiting for the feed.
  bool isChecking() const { return scheduledInFlight_; }

 private:
  void scheduledCheck();

  const std::string feedURL_;
  const std::string currentVersion_;
  const std::shared_ptr<AppClock> clock_;
  const std::shared_ptr<desktop::UpdateWindows> windows_;
  desktop::UpdateFeed feed_;
  std::unique_ptr<AppTimer> next_;
  bool scheduledInFlight_ = false;
};

}  // namespace orvane::app
