#pragma once

// One application state against the loopback service, the in-memory domain manager, the manual
// clock and a scratch folder (mirror file and both defaults suites), with recording seams. The
// user "u1" owns quivel "q1" (Acme, with one workspace) unless a test adds more.

#include <QThreadPool>
#include <memory>
#include <string>
#include <vector>

#include "app/state/AppState.h"
#include "app/state/SyncCoordinator.h"
#include "kit/sync/SyncedQuivelsStore.h"
#include "platform/keychain/SecureStore.h"
#include "platform/log/Log.h"
#include "testing/FakeFileProviderDomains.h"
#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"
#include "testing/RecordingFolderReveal.h"
#include "testing/RecordingHintSockets.h"
#include "testing/fakeservice/FakeService.h"
#include "tests/platform/container/ScratchHome.h"
#include "testing/ScratchPlaces.h"

namespace orvane::test {

struct AppStateWorld {
  explicit AppStateWorld(std::shared_ptr<keychain::SecureStore> store = std::make_shared<keychain::InMemorySecureStore>())
      : secure(std::move(store)) {
    qtApplication();
    service.addUser("u1", "u1@example.com");
    service.addQuivel("u1", "q1", "Acme", "acme");
    service.addWorkspace("q1", "w1", "Plans");
    state = std::make_unique<app::AppState>(app::AppStateParts{
        OrvaneEnvironment::custom(service.apiBaseURL(), web),
        secure,
        std::make_shared<http::URLSession>(),
        clock,
        domains,
        places(),
        {},
    });
    state->setHintSockets(hints);
    state->setFolderReveal(reveal);
  }

  // Lets everything under way end before the state goes: a continuation must find its context.
  ~AppStateWorld() {
    for (auto& gate : gates) gate->open();
    domains->releaseRemovals();
    drain();
    state.reset();
    drain();  // coordinators are deleted on the loop's next turn
  }

  // Once the state is built, its own places: their defaults writes land behind, and reads through
  // them see them already.
  app::AppStatePlaces places() const {
    return state ? state->places() : test::scratchPlaces(scratch.path());
  }
  // Where the fake domain manager says each domain's folder is: <scratch>/mounts/<display name>.
  std::filesystem::path mounts() const { return scratch.path() / "mounts"; }
  TokenStore tokens() const { return TokenStore(secure); }
  SyncedQuivelsStore syncedStore() const { return SyncedQuivelsStore(places().groupDefaults()); }

  // As the browser sign-in does: the tokens are saved after a sign-out's clear has ended.
  void signIn(const std::string& user = "u1") {
    EXPECT_TRUE(settle(state->tokensForgotten()));
    tokens().save(service.signIn(user));
    state->setSession(app::Session::signedIn(user + "@example.com", user));
  }

  std::shared_ptr<testing::RequestGate> gate(std::string method, std::string path) {
    gates.push_back(service.gate(std::move(method), std::move(path)));
    return gates.back();
  }

  // Spins the event loop until the operation has finished.
  template <class T>
  bool settle(const QFuture<T>& future) {
    return spinUntil([&] { return future.isFinished(); });
  }

  // Runs what is under way on the workers and the main thread until both are idle (no clock time
  // passes).
  void drain() {
    for (int round = 0; round < 10; ++round) {
      QThreadPool::globalInstance()->waitForDone();
      QCoreApplication::processEvents();
    }
  }

  std::size_t requestCount(std::string_view method, std::string_view path) const {
    return service.requests(method, path).size();
  }
  // The state's database, opened on the worker pool the first time; none when it cannot be opened.
  std::shared_ptr<const SyncDatabase> database() {
    auto opened = state->openSharedSyncDatabase();
    return settle(opened) && opened.resultCount() > 0 ? opened.result() : nullptr;
  }
  bool hasRows(const std::string& quivelId) { return database()->cursor(quivelId).has_value(); }

  std::vector<std::string> logLines(std::string_view containing) const {
    std::vector<std::string> lines;
    for (auto& line : capture.sink().messages())
      if (line.find(containing) != std::string::npos) lines.push_back(line);
    return lines;
  }

  testing::ScratchDirectory scratch;
  testing::FakeService service;
  // The web origin by a host name: links take the quivel's username as a label in front, which the
  // service's own origin, an IP address, cannot.
  const url::URL web = service.webBaseURL().withHost("localhost");
  std::shared_ptr<keychain::SecureStore> secure;
  std::shared_ptr<ManualAppClock> clock = std::make_shared<ManualAppClock>();
  std::shared_ptr<FakeFileProviderDomains> domains = std::make_shared<FakeFileProviderDomains>(mounts());
  std::shared_ptr<RecordingHintSockets> hints = std::make_shared<RecordingHintSockets>();
  std::shared_ptr<RecordingFolderReveal> reveal = std::make_shared<RecordingFolderReveal>();
  mutable log::ScopedCapture capture;
  std::vector<std::shared_ptr<testing::RequestGate>> gates;
  std::unique_ptr<app::AppState> state;
};

}  // namespace orvane::test
