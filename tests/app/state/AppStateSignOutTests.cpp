/*
 * Tests AppState::signOut over an AppStateWorld: the session, tokens, lists and Transfer targets
 * end at once, while a clean-up task removes domains and wipes mirror rows and drafts afterwards.
 * The fake domains can fail, hang, or hold adds and removals, and gates hold service requests, so
 * each test can place the sign-out at a chosen point of a sync, a toggle or a later start. Starts
 * and toggles of a new session wait for the clean-up's end, giving up after 30 s.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kit/transfer/TransferTarget.h"
#include "testing/HeldSecureStore.h"
#include "testing/MainLoopWatchdog.h"
#include "tests/app/state/AppStateWorld.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

using test::AppStateWorld;
using test::FakeFileProviderDomains;

// A staged draft with a password for the given domain, so the wipe of drafts can be observed.
TransferDraft stagedDraft(std::string id, std::string domain) {
  TransferDraft draft;
  draft.id = std::move(id);
  draft.domainId = std::move(domain);
  draft.source = "panel";
  draft.state = "staged";
  draft.password = "pw";
  draft.createdAt = draft.updatedAt = "2026-07-01T00:00:00Z";
  return draft;
}

// Signed in with q1 active, its rows in the mirror, a draft and a default Transfer target.
void syncQ1(AppStateWorld& world) {
  world.signIn();
  // ASSERT in a void helper returns only from the helper, so callers carry on after a failure
  // here.
  ASSERT_TRUE(world.settle(world.state->startSync()));
  ASSERT_EQ(world.state->activeDomains().size(), 1u);
  ASSERT_TRUE(world.hasRows("q1"));
  world.database()->createDraft(stagedDraft("D1", "q1"));
  // The default target makes the sign-out's clearing of Transfer targets observable.
  TransferTargetStore(world.places().groupDefaults()).saveDefaultQuivelId("q1");
}

// In each case the session ends at once. Rows are wiped only after a successful removal, drafts
// whenever the clean-up ends, and a hung removal keeps both.
TEST(AppStateSignOut, EndsTheSessionAtOnceAndWipesRowsOnlyWhenTheDomainIsGone) {
  enum class Removal { succeeds, fails, hangs };
  struct Case {
    std::string name;
    Removal removal;
    bool cleanupEnds;
    bool rowsWiped;
    bool draftsWiped;
  } cases[] = {
      {"removal succeeds", Removal::succeeds, true, true, true},
      {"removal fails", Removal::fails, true, false, true},
      {"removal hangs", Removal::hangs, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateWorld world;
    syncQ1(world);
    if (c.removal == Removal::fails)
      world.domains->failNext(FakeFileProviderDomains::Operation::remove,
                              std::make_exception_ptr(std::runtime_error("busy")));
    if (c.removal == Removal::hangs) world.domains->holdRemovals();

    world.state->signOut();
    // At once, whatever the clean-up does.
    EXPECT_EQ(world.state->session(), Session::signedOut());
    ASSERT_TRUE(world.settle(world.state->tokensForgotten()));
    EXPECT_FALSE(world.tokens().load().has_value());
    EXPECT_TRUE(world.state->availableQuivels().empty());
    EXPECT_TRUE(world.state->activeDomains().empty());
    EXPECT_TRUE(world.state->syncCoordinators().empty());
    // The hints fake's last recorded call must be stopAll.
    EXPECT_EQ(world.hints->calls.back(), "stopAll");
    TransferTargetStore targets(world.places().groupDefaults());
    EXPECT_TRUE(targets.loadSnapshot().empty());
    EXPECT_EQ(targets.defaultQuivelId(), std::nullopt);
    EXPECT_TRUE(test::spinUntil([&] { return world.requestCount("POST", "auth/logout") == 1; }));

    // The clean-up task exists even while its removal hangs, so it can be awaited.
    ASSERT_TRUE(world.state->cleanupTask().has_value());
    if (c.cleanupEnds) {
      ASSERT_TRUE(world.settle(*world.state->cleanupTask()));
    } else {
      // A hung removal never lets the task settle, so the test waits for the removal to be held
      // and pumps events once.
      ASSERT_TRUE(world.domains->waitForHeldRemovals(1));
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(world.state->isCleanupRunning(), !c.cleanupEnds);
    EXPECT_EQ(world.hasRows("q1"), !c.rowsWiped);
    EXPECT_EQ(world.database()->activeDraftAnyDomain().has_value(), !c.draftsWiped);
    EXPECT_EQ(world.logLines("orvane sync: failed to remove File Provider domain q1: ").size(),
              c.removal == Removal::fails ? 1u : 0u);
  }
}

// Holding every keyring call must not stall the main loop: the session ends at once, the token
// removal waits for the release, and the logout request is still sent.
TEST(AppStateSignOut, AKeyringThatKeepsItsCallersWaitingNeverStallsTheMainThread) {
  auto keyring = std::make_shared<test::HeldSecureStore>();
  AppStateWorld world(keyring);
  syncQ1(world);
  keyring->hold(true);
  test::MainLoopWatchdog watchdog;
  world.state->signOut();
  EXPECT_EQ(world.state->session(), Session::signedOut());
  test::spinUntil([] { return false; }, 200);
  EXPECT_LT(watchdog.worstStall(), test::stallLimit);
  EXPECT_FALSE(world.state->tokensForgotten().isFinished());
  keyring->hold(false);
  ASSERT_TRUE(world.settle(world.state->tokensForgotten()));
  EXPECT_FALSE(world.tokens().load().has_value());
  EXPECT_TRUE(test::spinUntil([&] { return world.requestCount("POST", "auth/logout") == 1; }));
}

// With no domain and no tokens, the clean-up still clears the draft and target snapshot, and no
// logout is sent.
TEST(AppStateSignOut, WithoutDomainsOrTokensItStillClearsTargetsAndDrafts) {
  AppStateWorld world;
  world.database()->createDraft(stagedDraft("D1", "q9"));
  TransferTargetStore(world.places().groupDefaults()).saveSnapshot({{"q9", "nine", "Nine"}});
  world.state->signOut();
  ASSERT_TRUE(world.settle(*world.state->cleanupTask()));
  EXPECT_FALSE(world.database()->activeDraftAnyDomain().has_value());
  EXPECT_TRUE(TransferTargetStore(world.places().groupDefaults()).loadSnapshot().empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(world.requestCount("POST", "auth/logout"), 0u);
}

TEST(AppStateSignOut, AnActivationInFlightWritesNothingAfterwards) {
  AppStateWorld world;
  // The workspaces listing is held, so the sign-out lands in the middle of the activation.
  auto listing = world.gate("GET", "workspaces");
  world.signIn();
  auto start = world.state->startSync();
  ASSERT_TRUE(test::spinUntil([&] { return listing->held() == 1; }));
  world.state->signOut();
  listing->open();
  ASSERT_TRUE(world.settle(start));
  ASSERT_TRUE(world.settle(*world.state->cleanupTask()));
  QCoreApplication::processEvents();
  EXPECT_TRUE(world.state->activeDomains().empty());
  EXPECT_TRUE(world.state->syncCoordinators().empty());
  EXPECT_EQ(world.hints->calls, std::vector<std::string>{"stopAll"}) << "no hint socket opened";
  // rfind with position 0 finds only a call starting with add; none may.
  for (const auto& call : world.domains->calls()) EXPECT_EQ(call.rfind("add", 0), std::string::npos) << call;
}

// The listing wrote w1 before the sign-out; the clean-up must wipe those rows and the domain row
// as well as what the listing writes after the gate opens.
TEST(AppStateSignOut, ASignOutDuringTheFirstListingWipesWhatItWrote) {
  AppStateWorld world;
  auto files = world.gate("GET", "files");
  world.signIn();
  auto start = world.state->startSync();
  ASSERT_TRUE(test::spinUntil([&] { return files->held() == 1; }));
  ASSERT_TRUE(world.database()->item("w1").has_value()) << "the listing wrote the workspace";
  world.state->signOut();
  files->open();
  ASSERT_TRUE(world.settle(start));
  ASSERT_TRUE(world.settle(*world.state->cleanupTask()));
  world.drain();
  EXPECT_TRUE(world.database()->allItems("q1").empty());
  EXPECT_EQ(world.database()->domainUsername("q1"), std::nullopt) << "the domain row goes too";
  EXPECT_FALSE(world.hasRows("q1"));
  EXPECT_TRUE(world.domains->domains().empty());
}

// The domain add is held across the sign-out and completes after it; the clean-up must still
// remove that domain.
TEST(AppStateSignOut, ADomainAddedAfterTheSignOutIsRemovedByTheCleanUp) {
  AppStateWorld world;
  world.domains->holdAdds();
  world.signIn();
  auto start = world.state->startSync();
  ASSERT_TRUE(test::spinUntil([&] { return world.domains->heldAdds() == 1; }));
  world.state->signOut();
  world.domains->releaseAdds();  // the system adds it after all
  ASSERT_TRUE(world.settle(start));
  ASSERT_TRUE(world.settle(*world.state->cleanupTask()));
  world.drain();
  EXPECT_TRUE(world.domains->domains().empty()) << "not left mounted";
  EXPECT_FALSE(world.hasRows("q1"));
  EXPECT_TRUE(world.state->activeDomains().empty());
  EXPECT_EQ(world.hints->calls, std::vector<std::string>{"stopAll"});
}

// Turning q1 off starts a held removal; the sign-out's clean-up waits for that same removal,
// whether the toggle is still waiting or gave up after 30 s, and wipes the rows once it ends.
TEST(AppStateSignOut, AQuivelTurnedOffJustBeforeLosesItsRowsOnceItsRemovalEnds) {
  struct Case {
    std::string name;
    bool pastTheLimit;  // the toggle gave up waiting for the removal before the sign-out
  } cases[] = {{"removal under way", false}, {"removal still running after 30 s", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateWorld world;
    syncQ1(world);
    world.domains->holdRemovals();
    auto off = world.state->setQuivelSynced("q1", false);
    ASSERT_TRUE(world.domains->waitForHeldRemovals(1));
    if (c.pastTheLimit) {
      // Advancing 30 s makes the toggle give up, so its future settles before the sign-out.
      world.clock->advance(30s);
      ASSERT_TRUE(world.settle(off));
    }
    world.state->signOut();
    QCoreApplication::processEvents();
    EXPECT_TRUE(world.state->isCleanupRunning()) << "it waits for the removal";

    world.domains->releaseRemovals();
    ASSERT_TRUE(world.settle(*world.state->cleanupTask()));
    ASSERT_TRUE(world.settle(off));
    world.drain();
    EXPECT_FALSE(world.hasRows("q1"));
    EXPECT_TRUE(world.database()->allItems("q1").empty());
    EXPECT_EQ(world.database()->domainUsername("q1"), std::nullopt);
    EXPECT_TRUE(world.domains->domains().empty());
  }
}

// A start after signing in again waits for the held clean-up: released at 12 s, it proceeds; still
// held at 30 s, it aborts, logs, and the clean-up task stays.
TEST(AppStateSignOut, TheNextStartWaitsForTheCleanUpUpTo30Seconds) {
  struct Case {
    std::string name;
    std::chrono::seconds cleanupEndsAfter;  // 0: not within the wait
    bool started;
  } cases[] = {{"clean-up ends after 12 s", 12s, true}, {"clean-up still running after 30 s", 0s, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateWorld world;
    syncQ1(world);
    world.domains->holdRemovals();
    world.state->signOut();
    ASSERT_TRUE(world.domains->waitForHeldRemovals(1));
    world.signIn();
    const auto listsBefore = world.requestCount("GET", "quivels");
    auto start = world.state->startSync();
    // 12 s is inside the 30 s wait, so releasing then lets the start go on.
    if (c.cleanupEndsAfter > 0s) {
      world.clock->advance(c.cleanupEndsAfter);
      world.domains->releaseRemovals();
      ASSERT_TRUE(world.settle(start));
    } else {
      world.clock->advance(30s);
      ASSERT_TRUE(world.settle(start));
    }
    EXPECT_EQ(world.requestCount("GET", "quivels") > listsBefore, c.started);
    EXPECT_EQ(world.state->cleanupTask().has_value(), !c.started) << "a finished clean-up is cleared";
    EXPECT_EQ(world.logLines("orvane sync: startSync ABORTED").size(), c.started ? 0u : 1u);
    EXPECT_EQ(world.state->activeDomains().size(), c.started ? 1u : 0u);
  }
}

// Each waiter, two starts or a toggle, waits for the clean-up's real end rather than a timeout: 5
// s in, nothing of the new session has started, and after the release all settle with q1 active
// again.
TEST(AppStateSignOut, EveryWaiterOnTheCleanUpWaitsForItsRealEnd) {
  struct Case {
    std::string name;
    std::function<std::vector<QFuture<void>>(AppState&)> wait;
  } cases[] = {
      {"two starts (the watchdog, then Retry)",
       [](AppState& state) { return std::vector<QFuture<void>>{state.startSync(), state.startSync()}; }},
      {"the toggle turned on",
       [](AppState& state) {
         // applyQuivels makes q1 known to the new session, so it can be toggled on.
         state.applyQuivels({{"q1", "Acme", "acme"}});
         return std::vector<QFuture<void>>{state.setQuivelSynced("q1", true)};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateWorld world;
    syncQ1(world);
    world.domains->holdRemovals();
    world.state->signOut();
    ASSERT_TRUE(world.domains->waitForHeldRemovals(1));
    world.signIn();
    const auto listsBefore = world.requestCount("GET", "quivels");
    const auto addsBefore = world.domains->calls().size();
    auto waiters = c.wait(*world.state);
    world.clock->advance(5s);
    // Several passes let queued continuations run, so any waiter that started early would show.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // While the old domain is still being removed, nothing of the new session starts.
    EXPECT_TRUE(world.state->isCleanupRunning());
    EXPECT_TRUE(world.state->syncCoordinators().empty());
    EXPECT_EQ(world.requestCount("GET", "quivels"), listsBefore);
    EXPECT_EQ(world.domains->calls().size(), addsBefore);

    world.domains->releaseRemovals();
    for (const auto& waiter : waiters) ASSERT_TRUE(world.settle(waiter));
    world.drain();
    EXPECT_FALSE(world.state->cleanupTask().has_value());
    EXPECT_TRUE(world.state->activeDomains().contains("q1"));
    EXPECT_TRUE(world.hasRows("q1")) << "listed again after the wipe";
    EXPECT_TRUE(world.logLines("ABORTED").empty());
  }
}

}  // namespace
}  // namespace orvane::app
