#pragma once

// A sync coordinator for quivel q1 on the loopback service, over a mirror database file, timed by
// the manual clock. The service holds workspace w1 with folder f1 and file x1 in it.

#include <QFuture>
#include <QThreadPool>
#include <memory>
#include <string>
#include <vector>

#include "app/state/SyncCoordinator.h"
#include "testing/ClientStack.h"
#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"
#include "testing/RecordingConflictNotifier.h"
#include "tests/kit/sync/DatabaseFixture.h"

namespace orvane::test {

struct CoordinatorFixture : NetworkFixture {
  CoordinatorFixture() : NetworkFixture(100000) {
    qtApplication();
    service.addWorkspace("q1", "w1", "Work");
    service.addFolder("q1", "w1", std::nullopt, "f1", "Folder");
    service.addFile("q1", "w1", "f1", "x1", "a.txt");
  }
  // A kit call of a coordinator the test dropped may still use the client stack.
  ~CoordinatorFixture() { QThreadPool::globalInstance()->waitForDone(); }

  TemporaryDirectory directory;
  std::shared_ptr<SyncDatabase> db = std::make_shared<SyncDatabase>(directory.path() / "SyncDatabase.sqlite");
  // The fixture owns the client; the coordinator only borrows it.
  std::shared_ptr<const APIClient> api{std::shared_ptr<const APIClient>(), &client};
  std::shared_ptr<ManualAppClock> clock = std::make_shared<ManualAppClock>();
  std::shared_ptr<RecordingConflictNotifier> notifier = std::make_shared<RecordingConflictNotifier>();
  QuivelDTO quivel{"q1", "Acme", "acme"};

  std::vector<IngestSummary> changes;
  int recoveries = 0;

  std::unique_ptr<app::SyncCoordinator> make(std::chrono::nanoseconds initialPollDelay = {}) {
    auto coordinator = std::make_unique<app::SyncCoordinator>(app::SyncCoordinatorSetup{
        db, api, service.webBaseURL().string(), initialPollDelay, notifier, clock});
    coordinator->setOnChanges([this](const IngestSummary& s) { changes.push_back(s); });
    coordinator->setOnRecovered([this] { ++recoveries; });
    return coordinator;
  }

  static bool finished(QFuture<void> future) {
    return spinUntil([&] { return future.isFinished(); });
  }
  // Waits until the coordinator's pull (with whatever it set off) is over.
  static bool settled(app::SyncCoordinator& c) {
    return spinUntil([&] { return !c.pullInFlight() && !c.isSyncInFlight(); }) && finished(c.whenIdle());
  }
  int pulls() const { return static_cast<int>(service.requests("GET", "sync/changes").size()); }
};

}  // namespace orvane::test
