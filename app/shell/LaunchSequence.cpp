#include "app/shell/LaunchSequence.h"

#include <QCoreApplication>
#include <QPromise>

#include <memory>

#include "app/state/AsyncSteps.h"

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

  // The target lives for the run (the delegate), and the application object outlives it. The drafts
  // are resumed however the restore ended, and the launch ends however the resume did.
  QObject* const context = QCoreApplication::instance();
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QFuture<void> finished = done->future();
  LaunchTarget* t = &target;
  whenEnded(target.restoreSession(), context, [t, done, context] {
    whenEnded(t->resumeDraftsAfterLaunch(), context, [done] { done->finish(); });
  });
  return finished;
}

}  // namespace orvane::app
