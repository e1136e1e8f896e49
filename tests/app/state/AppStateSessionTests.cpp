/*
 * Tests AppState's session handling over an AppStateWorld: restoring a session from stored tokens,
 * setters and their signals, accepting the terms, opening the shared sync database, and the sync
 * watchdog. Tests script the fake service's replies, gate requests or hold the keyring and a file
 * lock to fix the timing, then settle the returned futures. Where something blocks, a
 * MainLoopWatchdog checks that the main loop never stalled past stallLimit.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/coordination/FileLock.h"
#include "testing/HeldSecureStore.h"
#include "testing/MainLoopWatchdog.h"
#include "tests/app/state/AppStateWorld.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

using test::AppStateWorld;

// Every call throws, as a locked keyring would, so restore meets a read failure.
class LockedKeyring final : public keychain::SecureStore {
 public:
  void set(const std::string&, const std::string&) override { throw std::runtime_error("keyring locked"); }
  std::optional<std::string> get(const std::string&) override { throw std::runtime_error("keyring locked"); }
  void remove(const std::string&) override { throw std::runtime_error("keyring locked"); }
};

TEST(AppStateSession, RestoreOutcomes) {
  struct Case {
    std::string name;
    bool locked = false;
    bool tokens = true;
    std::optional<int> refreshStatus;  // scripted refusal; none: the refresh succeeds
    Session session;
    bool tokensKept;
    bool syncStarted;
    std::string logged;  // a line that contains this, when not empty
  } cases[] = {
      {"refresh succeeds", false, true, std::nullopt, Session::signedIn("u1@example.com", "u1"), true, true, ""},
      {"refused with 400", false, true, 400, Session::signedOut(), false, false, ""},
      {"refused with 401", false, true, 401, Session::signedOut(), false, false, ""},
      {"transient: server error", false, true, 503, Session::signedIn("Orvane account", std::nullopt), true, true,
       "orvane auth: restore refresh deferred (transient): "},
      {"keychain read fails", true, true, std::nullopt, Session::signedOut(), false, false,
       "orvane auth: keychain read failed during restore: "},
      {"no stored tokens", false, false, std::nullopt, Session::signedOut(), false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The explicit base shared_ptr gives both branches of the conditional one type.
    AppStateWorld world(c.locked ? std::shared_ptr<keychain::SecureStore>(std::make_shared<LockedKeyring>())
                                 : std::make_shared<keychain::InMemorySecureStore>());
    // Tokens are saved only when the store can write; the locked store would throw.
    if (c.tokens && !c.locked) world.tokens().save(world.service.signIn("u1"));
    // The refresher tries twice unless refused with 401.
    if (c.refreshStatus)
      for (int i = 0; i < 2; ++i) world.service.scriptError("POST", "auth/desktop/refresh", *c.refreshStatus);

    ASSERT_TRUE(world.settle(world.state->restoreSession()));
    EXPECT_EQ(world.state->session(), c.session);
    // A locked store cannot be read back, so token presence is checked only for the other cases.
    if (!c.locked) {
      EXPECT_EQ(world.tokens().load().has_value(), c.tokensKept);
    }
    // A GET of quivels is the sign that sync started.
    EXPECT_EQ(world.requestCount("GET", "quivels") > 0, c.syncStarted);
    if (c.logged.empty()) {
      EXPECT_TRUE(world.logLines("orvane auth: ").empty());
    } else {
      EXPECT_EQ(world.logLines(c.logged).size(), 1u);
    }
  }
}

// The refresh token was refused while the keyring keeps its callers waiting: the main loop goes on,
// and the restore ends once the tokens are cleared.
TEST(AppStateSession, ARefusedRestoreClearsTheTokensOffTheMainThread) {
  // Holding removals makes the token clearing after the 401 block until the release thread lets go
  // after 300 ms.
  auto keyring = std::make_shared<test::HeldSecureStore>();
  AppStateWorld world(keyring);
  world.tokens().save(world.service.signIn("u1"));
  world.service.scriptError("POST", "auth/desktop/refresh", 401);
  keyring->holdRemovals(true);
  std::thread release([&] {
    std::this_thread::sleep_for(300ms);
    keyring->holdRemovals(false);
  });
  test::MainLoopWatchdog watchdog;
  auto restore = world.state->restoreSession();
  EXPECT_TRUE(world.settle(restore));
  release.join();
  test::spinUntil([] { return false; }, 20);  // a stall shows once the watchdog's timer fires after it
  EXPECT_LT(watchdog.worstStall(), test::stallLimit);
  EXPECT_EQ(world.state->session(), Session::signedOut());
  EXPECT_FALSE(world.tokens().load().has_value());
}

// Restoring as u1 over a store owned by another user drops that user's chosen ids instead of
// keeping them.
TEST(AppStateSession, ARefreshedRestoreAdoptsTheUserAsOwnerOfTheChosenQuivels) {
  AppStateWorld world;
  world.syncedStore().adoptOwner("someone-else");
  world.syncedStore().setCheckedIds({"theirs"});
  world.tokens().save(world.service.signIn("u1"));
  ASSERT_TRUE(world.settle(world.state->restoreSession()));
  EXPECT_EQ(world.syncedStore().checkedIds(), std::nullopt) << "the other user's choice is dropped";
}

// The refresh is parked at the gate, a fresh sign-in happens, then the gate opens: whatever the
// refresh answers, the restore must leave the newer session, its tokens and sync alone.
TEST(AppStateSession, ASignInDuringASlowRestoreWins) {
  struct Case {
    std::string name;
    std::optional<int> refreshStatus;
  } cases[] = {{"restore would sign in", std::nullopt}, {"restore would sign out", 401}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateWorld world;
    world.tokens().save(world.service.signIn("u1"));
    if (c.refreshStatus) world.service.scriptError("POST", "auth/desktop/refresh", *c.refreshStatus);
    auto gate = world.gate("POST", "auth/desktop/refresh");
    auto restore = world.state->restoreSession();
    // Waiting until the restore's request is held fixes the order: the sign-in lands strictly
    // while the refresh is pending.
    ASSERT_TRUE(gate->waitUntilHeld(1));
    const auto fresh = Session::signedIn("fresh@example.com", "u9");
    world.state->setSession(fresh);
    gate->open();
    ASSERT_TRUE(world.settle(restore));
    EXPECT_EQ(world.state->session(), fresh);
    EXPECT_TRUE(world.tokens().load().has_value()) << "the restore clears no tokens after a sign-in";
    EXPECT_EQ(world.requestCount("GET", "quivels"), 0u) << "the restore starts no sync";
  }
}

// Setting values already held emits nothing; then the repeated identical sign-in counts once and
// the changed id counts again, giving 2 session signals and generation + 2.
TEST(AppStateSession, SettersNotifyOnlyOnAChangeAndAChangedSessionRaisesTheGeneration) {
  AppStateWorld world;
  auto& state = *world.state;
  int session = 0;
  int terms = 0;
  QObject::connect(&state, &AppState::sessionChanged, [&] { ++session; });
  QObject::connect(&state, &AppState::needsTermsAcceptanceChanged, [&] { ++terms; });
  const auto generation = state.sessionGeneration();
  state.setSession(Session::signedOut());
  state.setNeedsTermsAcceptance(false);
  EXPECT_EQ(session, 0);
  EXPECT_EQ(terms, 0);
  EXPECT_EQ(state.sessionGeneration(), generation);
  state.setSession(Session::signedIn("a@example.com", std::nullopt));
  state.setSession(Session::signedIn("a@example.com", std::nullopt));
  state.setSession(Session::signedIn("a@example.com", "id"));
  state.setNeedsTermsAcceptance(true);
  EXPECT_EQ(session, 2);
  EXPECT_EQ(terms, 1);
  EXPECT_EQ(state.sessionGeneration(), generation + 2);
}

// With the terms pending, startSync settles without listing; acceptTerms clears the flag, stores
// the accepted version and starts the listing exactly once.
TEST(AppStateSession, AcceptingTheTermsRecordsTheVersionAndStartsSync) {
  AppStateWorld world;
  world.signIn();
  world.state->setNeedsTermsAcceptance(true);
  ASSERT_TRUE(world.settle(world.state->startSync()));
  EXPECT_EQ(world.requestCount("GET", "quivels"), 0u) << "no sync while the terms wait";
  ASSERT_TRUE(world.settle(world.state->acceptTerms()));
  EXPECT_FALSE(world.state->needsTermsAcceptance());
  EXPECT_EQ(world.places().standardDefaults.string("acceptedTermsVersion").value, "2026-07-13");
  EXPECT_EQ(world.requestCount("GET", "quivels"), 1u);
}

// database() returns the same instance on a second call, and a draft's password reads back through
// it.
TEST(AppStateSession, TheSharedDatabaseKeepsDraftPasswords) {
  AppStateWorld world;
  auto database = world.database();
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(world.database(), database) << "opened once";
  TransferDraft draft;
  draft.id = "D1";
  draft.domainId = "q1";
  draft.source = "panel";
  draft.state = "staged";
  draft.password = "s3cret";
  draft.createdAt = draft.updatedAt = "2026-07-01T00:00:00Z";
  ASSERT_NO_THROW(database->createDraft(draft));
  EXPECT_EQ(database->activeDraft("q1")->password, "s3cret");
}

// The other program opening the database holds its open lock: the first open waits for it on the
// worker, and every caller meanwhile gets the one database it opened.
TEST(AppStateSession, TheFirstOpenWaitsOnTheWorkerWhileTheOtherProgramOpensTheDatabase) {
  AppStateWorld world;
  std::promise<void> locked;
  std::thread otherProgram([&] {
    // Holds the database's lock file exclusively for 300 ms after signalling, as another process
    // would.
    coordination::FileLock lock(world.scratch.path() / "SyncDatabase.sqlite.lock", coordination::FileLock::Mode::exclusive);
    locked.set_value();
    std::this_thread::sleep_for(300ms);
  });
  // Waiting for the lock ensures the opens below certainly meet it.
  locked.get_future().wait();
  test::MainLoopWatchdog watchdog;
  // sharedSyncDatabase only returns what is already open and starts nothing, so here it is null.
  EXPECT_EQ(world.state->sharedSyncDatabase(), nullptr) << "answers at once, none while the open runs";
  auto first = world.state->openSharedSyncDatabase();
  // A second call made while the first is still running must settle on the same database.
  auto second = world.state->openSharedSyncDatabase();
  EXPECT_TRUE(world.settle(first));
  EXPECT_TRUE(world.settle(second));
  otherProgram.join();
  test::spinUntil([] { return false; }, 20);  // a stall shows once the watchdog's timer fires after it
  EXPECT_LT(watchdog.worstStall(), test::stallLimit);
  ASSERT_NE(first.result(), nullptr);
  EXPECT_EQ(second.result(), first.result());
  EXPECT_EQ(world.state->sharedSyncDatabase(), first.result());
}

// A directory at the database's path makes the open fail and log once; once it is removed, the
// next call opens, so the failure is not kept.
TEST(AppStateSession, TheDatabaseOpensOnALaterCallOnceTheCauseIsGone) {
  AppStateWorld world;
  const auto blocker = world.scratch.path() / "SyncDatabase.sqlite";
  std::filesystem::create_directories(blocker / "in-the-way");
  EXPECT_EQ(world.database(), nullptr);
  EXPECT_EQ(world.logLines("orvane sync: failed to open shared SyncDatabase: ").size(), 1u);
  std::filesystem::remove_all(blocker);
  EXPECT_NE(world.database(), nullptr);
}

// Two starts leave one timer, and each 90 s advance wakes it. Signed out it does nothing; signed
// in with no coordinators it starts sync, logs and sleeps again; once q1 has a coordinator, a
// further wake sends no request.
TEST(AppStateSession, WatchdogRestartsSyncOnlyWhenSignedInWithoutCoordinators) {
  AppStateWorld world;
  world.state->startWatchdog();
  world.state->startWatchdog();
  EXPECT_EQ(world.clock->pendingTimers(), 1u) << "one watchdog per process";
  world.clock->advance(90s);
  EXPECT_EQ(world.requestCount("GET", "quivels"), 0u) << "signed out: nothing";

  world.signIn();
  // The scripted 500 fails the first listing, so no coordinator appears and the next wake has
  // cause to start again.
  world.service.scriptError("GET", "quivels", 500);
  world.clock->advance(90s);
  ASSERT_TRUE(test::spinUntil([&] { return world.requestCount("GET", "quivels") == 1; }));
  ASSERT_TRUE(test::spinUntil([&] { return world.clock->pendingTimers() == 1; })) << "sleeps again after the start";
  EXPECT_EQ(world.logLines("orvane sync watchdog: signed in with zero coordinators").size(), 1u);

  world.clock->advance(90s);  // the list now comes: q1 gets its coordinator
  ASSERT_TRUE(test::spinUntil([&] { return world.state->syncCoordinators().size() == 1; }));
  ASSERT_TRUE(test::spinUntil([&] { return world.state->activeDomains().size() == 1; }));
  const auto requests = world.requestCount("GET", "quivels");
  world.clock->advance(90s);
  QCoreApplication::processEvents();
  EXPECT_EQ(world.requestCount("GET", "quivels"), requests) << "one coordinator keeps it quiet";
}

}  // namespace
}  // namespace orvane::app
