#pragma once

// The program's start-up order. The delegate (AppDelegate) builds the long-lived objects; this
// says in which order, so it can be checked without them. Main thread: every step runs there, and
// the last one (restore the session, then resume the Transfer drafts) continues there later without
// the launch waiting for it.

#include <QFuture>

namespace orvane::app {

class LaunchTarget {
 public:
  virtual ~LaunchTarget() = default;
  virtual void startCrashReporting() = 0;
  virtual void applyAppearance() = 0;
  virtual void createAppState() = 0;
  virtual void startWatchdog() = 0;
  virtual void createUpdater() = 0;
  virtual void createStatusItem() = 0;
  virtual void showPanelWhenReady(int attempts) = 0;
  virtual void registerLoginItemIfNeeded() = 0;
  virtual QFuture<void> restoreSession() = 0;
  virtual QFuture<void> resumeDraftsAfterLaunch() = 0;
};

inline constexpr int launchPanelAttempts = 40;

// Runs the steps; the future ends once the drafts were resumed. A login-item launch shows no panel.
// The drafts are resumed whatever the restore's outcome.
QFuture<void> runLaunchSequence(LaunchTarget& target, bool launchedAsLoginItem);

}  // namespace orvane::app
