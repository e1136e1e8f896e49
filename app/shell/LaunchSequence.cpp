#include "app/shell/LaunchSequence.h"

#include <QPromise>

#include <memory>

namespace orvane::app {

QFuture<void> runLaunchSequence(LaunchTarget& target, bool launchedAsLoginItem) {
  target.startCrashReporting();
  target.applyAppearance();
  target.createAppState();
  target.startWatchdog();
  target.createUpdater();
  target.createStatusItem();
  if (!launchedAsLoginItem) target.showPanelWhenReady(launchPanelAttempts);
  target.registerLoginItemIfNeeded();

  // The target lives for the run (the delegate); the chain needs no context of its own.
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QFuture<void> finished = done->future();
  LaunchTarget* t = &target;
  target.restoreSession()
      .then([t, done] {
        t->resumeDraftsAfterLaunch().then([done] { done->finish(); }).onFailed([done] { done->finish(); });
      })
      .onFailed([t, done] {
        t->resumeDraftsAfterLaunch().then([done] { done->finish(); }).onFailed([done] { done->finish(); });
      });
  return finished;
}

}  // namespace orvane::app
