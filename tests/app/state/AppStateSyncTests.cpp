/*
 * Tests how AppState starts sync, adds and removes a File Provider domain per quivel, and handles
 * the synced-quivel toggle, refresh, prune, folder size, web links and pause status. Each test
 * builds an AppStateWorld with a service, recorded domain calls, a hint recorder, a controllable
 * clock and defaults, signs in, and drives the state through futures that world.settle waits on.
 * Gates on service requests and holds on domain adds or removals freeze an operation midway so a
 * second action can race it. spinUntil polls until the frozen step is reached. Assertions then
 * read back recorded calls, coordinators, active domains, stored checked ids, database rows and
 * log lines.
 */
#include <gtest/gtest.h>

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "kit/transfer/TransferTarget.h"
#include "platform/coordination/FileLock.h"
#include "tests/app/state/AppStateWorld.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

using test::AppStateWorld;
using test::FakeFileProviderDomains;

// Collects the keys in the map's own iteration order, so comparing against a vector also checks
// that order.
std::vector<std::string> keys(const auto& map) {
  std::vector<std::string> out;
  for (const auto& [key, value] : map) out.push_back(key);
  return out;
}

// Filters the recorded domain calls by prefix. rfind at position 0 matches only at the start, so
// "add" does not pick up a call that merely contains it later.
std::vector<std::string> callsStartingWith(const AppStateWorld& world, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& call : world.domains->calls())
    if (call.rfind(prefix, 0) == 0) out.push_back(call);
  return out;
}

// In both cases startSync must be finished at once. Even after queued events run, there must be no
// quivel listing, no domain call and no coordinator.
TEST(AppStateStartSync, DoesNothingWhenSignedOutOrWhileTheTermsWait) {
  struct Case {
    std::string name;
    bool signedIn;
    bool needsTerms;
  } cases[] = {{"signed out", false, false}, {"terms not accepted", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateWorld world;
    if (c.signedIn) world.signIn();
    world.state->setNeedsTermsAcceptance(c.needsTerms);
    auto start = world.state->startSync();
    EXPECT_TRUE(start.isFinished()) << "returns at once";
    QCoreApplication::processEvents();
    // Passes when nothing was sent at all, or when what was sent did not include a GET of the
    // quivel list.
    EXPECT_TRUE(world.service.requests().empty() || world.requestCount("GET", "quivels") == 0);
    EXPECT_TRUE(world.domains->calls().empty());
    EXPECT_TRUE(world.state->syncCoordinators().empty());
  }
}

// Account u2 has no quivels on the service. The list "old", applied earlier, stays available, the
// transfer target snapshot keeps its single entry, and no domain is touched.
TEST(AppStateStartSync, AnEmptyListIsNotPublished) {
  AppStateWorld world;
  world.service.addUser("u2", "u2@example.com");
  world.signIn("u2");
  world.state->applyQuivels({{"old", "Old", "old"}});
  ASSERT_TRUE(world.settle(world.state->startSync()));
  EXPECT_EQ(world.logLines("orvane sync: no quivels for this account, nothing to sync").size(), 1u);
  ASSERT_EQ(world.state->availableQuivels().size(), 1u);
  EXPECT_EQ(world.state->availableQuivels()[0].id, "old");
  EXPECT_EQ(TransferTargetStore(world.places().groupDefaults()).loadSnapshot().size(), 1u);
  EXPECT_TRUE(world.domains->calls().empty());
}

// Domains x and a are registered but only b is checked. The plan therefore removes a, then x,
// sorted by id rather than in registration order, and then adds b. c is neither registered nor
// checked and gets no call. b is the only planned activation, at position 0, so its first poll is
// not delayed.
TEST(AppStateStartSync, RemovesWhatThePlanRejectsInIdOrderThenActivatesTheCheckedOnes) {
  AppStateWorld world;
  for (auto id : {"a", "b", "c"}) world.service.addQuivel("u1", id, std::string("Name ") + id, id);
  world.domains->setDomains({{"x", "Gone"}, {"a", "Name a"}});
  world.syncedStore().setCheckedIds({"b"});
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  EXPECT_EQ(callsStartingWith(world, "remove"), (std::vector<std::string>{"remove a Name a", "remove x Gone"}));
  EXPECT_EQ(callsStartingWith(world, "add"), std::vector<std::string>{"add b Name b"});
  EXPECT_EQ(keys(world.state->syncCoordinators()), std::vector<std::string>{"b"});
  EXPECT_EQ(world.state->syncCoordinators().at("b")->initialPollDelay(), 0s);
  EXPECT_EQ(keys(world.state->activeDomains()), std::vector<std::string>{"b"});
  // Hints follow the same order: the stops for removed domains come before the start of the new
  // one.
  EXPECT_EQ(world.hints->calls, (std::vector<std::string>{"stop a", "stop x", "start b"}));
  EXPECT_EQ(TransferTargetStore(world.places().groupDefaults()).loadSnapshot().size(), 4u);
}

// With no stored choice, all three quivels are planned. The gate freezes the first workspace
// listing so the choice can change in the middle of the activation.
TEST(AppStateStartSync, AQuivelUncheckedDuringAnEarlierActivationIsSkippedAndKeepsItsPosition) {
  AppStateWorld world;
  for (auto id : {"qa", "qb"}) world.service.addQuivel("u1", id, id, id);
  auto listing = world.gate("GET", "workspaces");
  world.signIn();
  auto start = world.state->startSync();
  ASSERT_TRUE(test::spinUntil([&] { return listing->held() == 1; }));
  // qa is dropped here. q1 is the world's preset quivel, so the plan had the order q1, qa, qb.
  world.syncedStore().setCheckedIds({"q1", "qb"});
  listing->open();
  ASSERT_TRUE(world.settle(start));
  EXPECT_EQ(keys(world.state->syncCoordinators()), (std::vector<std::string>{"q1", "qb"}));
  // qb was planned third. It keeps index 2 and its 6 s delay even though qa, ahead of it, was
  // skipped.
  EXPECT_EQ(world.state->syncCoordinators().at("qb")->initialPollDelay(), 6s) << "index 2";
}

// The reveal flag is stored in the standard defaults. A sign-out and a new sign-in on the same Mac
// account therefore do not reveal the folder again.
TEST(AppStateStartSync, TheFirstActivationRevealsTheFolderOncePerMacAccount) {
  AppStateWorld world;
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  // The reveal happens after startSync settled, hence the spin.
  ASSERT_TRUE(test::spinUntil([&] { return world.reveal->revealed.size() == 1; }));
  EXPECT_EQ(world.reveal->revealed[0], world.mounts() / "Acme");
  EXPECT_EQ(world.places().standardDefaults.boolean("didOpenOrvaneFolderOnFirstActivation").value, true);

  // A second start in the same session must not reveal either.
  ASSERT_TRUE(world.settle(world.state->startSync()));
  world.state->signOut();
  ASSERT_TRUE(world.settle(*world.state->cleanupTask()));
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  QCoreApplication::processEvents();
  EXPECT_EQ(world.reveal->revealed.size(), 1u);
}

// The first add is refused once or twice. The single retry fires exactly at 2 s on world.clock:
// 1999 ms gives no second call, and 1 ms more gives it.
TEST(AppStateActivation, TheAddIsRetriedOnceAfterTwoSeconds) {
  struct Case {
    std::string name;
    int failures;
    bool active;
  } cases[] = {{"the retry succeeds", 1, true}, {"both fail", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateWorld world;
    world.domains->failNext(FakeFileProviderDomains::Operation::add,
                            std::make_exception_ptr(std::runtime_error("refused")), c.failures);
    world.signIn();
    auto start = world.state->startSync();
    // The retry waits on world.clock, so real time passing cannot trigger it.
    ASSERT_TRUE(test::spinUntil([&] { return !world.logLines("(attempt 1/2), retrying in 2s").empty(); }));
    EXPECT_EQ(callsStartingWith(world, "add").size(), 1u);
    world.clock->advance(1999ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(callsStartingWith(world, "add").size(), 1u) << "not before 2 s";
    world.clock->advance(1ms);
    ASSERT_TRUE(world.settle(start));
    EXPECT_EQ(callsStartingWith(world, "add").size(), 2u);
    EXPECT_EQ(world.state->activeDomains().contains("q1"), c.active);
    EXPECT_EQ(world.state->syncCoordinators().contains("q1"), c.active);
    // Only when both attempts fail is the give-up logged. In that case no socket start hint is
    // sent.
    EXPECT_EQ(world.logLines("(attempt 2/2), giving up").size(), c.active ? 0u : 1u);
    EXPECT_EQ(world.hints->calls, c.active ? std::vector<std::string>{"start q1"} : std::vector<std::string>{});
  }
}

// A domain already registered under the quivel's current name is reused without an add. A
// different registered name forces a re-add. Either way the quivel becomes active and its socket
// starts.
TEST(AppStateActivation, AnAlreadyRegisteredDomainIsNotAddedAgainUnlessItsNameChanged) {
  struct Case {
    std::string name;
    std::string registeredAs;
    bool added;
  } cases[] = {{"same name", "Acme", false}, {"renamed", "Old Acme", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateWorld world;
    world.domains->setDomains({{"q1", c.registeredAs}});
    world.signIn();
    ASSERT_TRUE(world.settle(world.state->startSync()));
    EXPECT_EQ(callsStartingWith(world, "add").size(), c.added ? 1u : 0u);
    EXPECT_TRUE(world.state->activeDomains().contains("q1"));
    EXPECT_EQ(world.hints->calls, std::vector<std::string>{"start q1"});
    // Signalled by the coordinator's start, which goes on after startSync() settled.
    EXPECT_TRUE(test::spinUntil([&] { return !callsStartingWith(world, "signalErrorResolved q1").empty(); }));
  }
}

// Renaming q1 to Acme Labs forces a re-add. Both attempts fail, so the quivel is given up and its
// coordinator is dropped with a stop hint.
TEST(AppStateActivation, AGivenUpReAddOfARenamedQuivelLeavesNoSocketOnTheOldCoordinator) {
  AppStateWorld world;
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  ASSERT_EQ(world.hints->calls, std::vector<std::string>{"start q1"});
  // The scripted reply replaces the quivel list with the renamed q1.
  world.service.script("GET", "quivels", {200, R"({"data":[{"id":"q1","name":"Acme Labs","username":"acme"}]})"});
  world.domains->failNext(FakeFileProviderDomains::Operation::add, std::make_exception_ptr(std::runtime_error("refused")),
                          2);
  auto renamed = world.state->startSync();
  ASSERT_TRUE(test::spinUntil([&] { return !world.logLines("(attempt 1/2), retrying in 2s").empty(); }));
  // Fires the one retry, which fails too.
  world.clock->advance(2s);
  ASSERT_TRUE(world.settle(renamed));
  ASSERT_FALSE(world.state->syncCoordinators().contains("q1")) << "given up";
  EXPECT_EQ(world.hints->calls.back(), "stop q1");

  // The next start makes a new coordinator; the quivel's socket must reach that one.
  ASSERT_TRUE(world.settle(world.state->startSync()));
  ASSERT_TRUE(world.state->syncCoordinators().contains("q1"));
  // Pending work is drained before counting pulls, so the only new pull afterwards is the poke's.
  world.drain();
  const auto pulls = world.requestCount("GET", "sync/changes");
  ASSERT_TRUE(world.hints->pokes.contains("q1"));
  // Invokes the poke that the hints recorder kept for q1. It can only cause a changes pull if it
  // is wired to the new coordinator.
  world.hints->pokes.at("q1")();
  EXPECT_TRUE(test::spinUntil([&] { return world.requestCount("GET", "sync/changes") > pulls; }));
}

// Sync now, Retry, the accepted terms or the watchdog while the first listing runs.
TEST(AppStateActivation, AStartDuringTheFirstListingJoinsItAndMountsOnceItEnded) {
  // The workspace listing is gated and the adds are held, so the test can see what the second
  // start mounts and when.
  AppStateWorld world;
  auto listing = world.gate("GET", "workspaces");
  world.domains->holdAdds();
  world.signIn();
  auto first = world.state->startSync();
  ASSERT_TRUE(test::spinUntil([&] { return listing->held() == 1; }));
  auto second = world.state->startSync();
  // The second start reaches the quivel's coordinator a few turns after reading the domains.
  ASSERT_TRUE(test::spinUntil([&] { return callsStartingWith(world, "list").size() == 2; }));
  // A predicate that never holds makes spinUntil run out its whole limit of 200. This gives the
  // second start room to mount too early, if it ever would.
  test::spinUntil([] { return false; }, 200);
  EXPECT_TRUE(callsStartingWith(world, "add").empty()) << "nothing mounted while the listing runs";

  listing->open();
  // Once the listing is released the add may begin, and the rows must already be stored by then.
  ASSERT_TRUE(test::spinUntil([&] { return world.domains->heldAdds() >= 1; }));
  EXPECT_TRUE(world.hasRows("q1")) << "mounted only once the listing stored its cursor";
  world.domains->releaseAdds();
  ASSERT_TRUE(world.settle(first));
  ASSERT_TRUE(world.settle(second));
  // Only one listing request reached the service, so the second start joined the first instead of
  // starting its own.
  EXPECT_EQ(listing->arrived(), 1) << "the listing under way was not thrown away";
  EXPECT_TRUE(world.database()->item("w1").has_value());
  EXPECT_TRUE(world.state->activeDomains().contains("q1"));
}

// After the first listing, every container is signalled once: the root, workspace w1 and folder
// f1, and then the working set last.
TEST(AppStateActivation, AFirstListingSignalsTheWholeQuivelOnce) {
  AppStateWorld world;
  world.service.addFolder("q1", "w1", std::nullopt, "f1", "Docs");
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  ASSERT_TRUE(test::spinUntil([&] { return !callsStartingWith(world, "signalEnumerator q1 NSFileProviderWorkingSet").empty(); }));
  auto signalled = callsStartingWith(world, "signalEnumerator q1");
  // Only the working set's place is fixed. All entries but the last are sorted before the
  // comparison.
  std::sort(signalled.begin(), signalled.end() - 1);  // the working set comes last
  EXPECT_EQ(signalled, (std::vector<std::string>{"signalEnumerator q1 NSFileProviderRootContainerItemIdentifier",
                                               "signalEnumerator q1 f1", "signalEnumerator q1 w1",
                                               "signalEnumerator q1 NSFileProviderWorkingSetContainerItemIdentifier"}));
}

// ---- removal ----

TEST(AppStateRemoval, RowsGoOnlyWithTheDomain) {
  // Says what happens while a held removal is still running: nothing, the quivel goes active
  // again, or the session moves to another account.
  enum class Then { nothing, activeAgain, sessionChanged };
  struct Case {
    std::string name;
    bool hang;
    bool fail;
    Then then;
    // rowsWiped is true only when the removal succeeds and the quivel neither became active again
    // nor saw the session change.
    bool rowsWiped;
  } cases[] = {
      {"answered: wiped", false, false, Then::nothing, true},
      {"failed: rows kept", false, true, Then::nothing, false},
      {"still running at 30 s, later succeeds: wiped", true, false, Then::nothing, true},
      {"still running at 30 s, later fails: kept", true, true, Then::nothing, false},
      {"late success after the quivel is active again: kept", true, false, Then::activeAgain, false},
      {"late success after the session changed: kept", true, false, Then::sessionChanged, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateWorld world;
    world.signIn();
    ASSERT_TRUE(world.settle(world.state->startSync()));
    ASSERT_TRUE(world.hasRows("q1"));
    if (c.fail)
      world.domains->failNext(FakeFileProviderDomains::Operation::remove,
                              std::make_exception_ptr(std::runtime_error("busy")));
    if (c.hang) world.domains->holdRemovals();

    // The domain and coordinator are gone and the stop hint is sent at once, before the system
    // answers.
    auto removal = world.state->removeQuivelDomain("q1", std::nullopt);
    EXPECT_TRUE(world.state->activeDomains().empty());
    EXPECT_TRUE(world.state->syncCoordinators().empty());
    EXPECT_EQ(world.hints->calls.back(), "stop q1");
    if (c.hang) {
      ASSERT_TRUE(world.domains->waitForHeldRemovals(1));
      // At 30 s on world.clock the removal future settles without an answer. It logs that the
      // removal is still in flight and keeps the rows.
      world.clock->advance(30s);
      ASSERT_TRUE(world.settle(removal));
      EXPECT_EQ(world.logLines("[sync] domain remove still in flight for q1").size(), 1u);
      EXPECT_TRUE(world.hasRows("q1")) << "nothing wiped while the domain may still be there";
      if (c.then == Then::activeAgain) {
        // Re-activates q1 at index 0 while the old removal is still held.
        ASSERT_TRUE(world.settle(world.state->activateQuivel({"q1", "Acme", "acme"}, 0)));
      }
      if (c.then == Then::sessionChanged) world.state->setSession(Session::signedIn("other@example.com", "u7"));
      world.domains->releaseRemovals();
      if (c.rowsWiped) {
        ASSERT_TRUE(test::spinUntil([&] { return !world.hasRows("q1"); }));
      }
      world.drain();  // lets a wrong wipe show itself
    } else {
      ASSERT_TRUE(world.settle(removal));
      EXPECT_EQ(world.logLines("[sync] File Provider domain remove returned for q1").size(), 1u);
    }
    EXPECT_EQ(!world.hasRows("q1"), c.rowsWiped);
  }
}

// Turning q1 off stores the empty choice before the removal is tried. The removal fails, so the
// rows and the registered domain stay. The next start plans the removal again; this time it
// succeeds and wipes the rows.
TEST(AppStateRemoval, AFailedRemovalIsPlannedAgainByTheNextStart) {
  AppStateWorld world;
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  world.domains->failNext(FakeFileProviderDomains::Operation::remove, std::make_exception_ptr(std::runtime_error("busy")));
  ASSERT_TRUE(world.settle(world.state->setQuivelSynced("q1", false)));
  EXPECT_EQ(world.syncedStore().checkedIds(), std::vector<std::string>{}) << "the choice is stored first";
  EXPECT_TRUE(world.hasRows("q1"));
  ASSERT_TRUE(world.settle(world.state->startSync()));
  EXPECT_EQ(callsStartingWith(world, "remove q1").size(), 2u);
  EXPECT_FALSE(world.hasRows("q1"));
  EXPECT_TRUE(world.domains->domains().empty());
}

// world.domains reports where the domain's files went on removal, and the state logs that folder.
TEST(AppStateRemoval, TheRecoveryFolderIsLogged) {
  AppStateWorld world;
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  world.domains->setRecoveryFolder("q1", "/home/u/Orvane Recovery/Acme");
  ASSERT_TRUE(world.settle(world.state->removeQuivelDomain("q1", std::nullopt)));
  EXPECT_EQ(world.logLines("q1 were moved to /home/u/Orvane Recovery/Acme").size(), 1u);
}

// ---- the toggle ----

TEST(AppStateToggle, WithNoStoredChoiceItStartsFromEveryAvailableQuivel) {
  // stored is the checked list expected afterwards. nullopt means no choice was stored at all.
  struct Case {
    std::string name;
    std::string id;
    bool on;
    std::optional<std::vector<std::string>> stored;
  } cases[] = {
      {"on: the new one once", "qb", true, std::vector<std::string>{"q1", "qb"}},
      {"off: all but that one", "q1", false, std::vector<std::string>{"qb"}},
      {"on for an unknown quivel stores nothing", "zz", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateWorld world;
    world.signIn();
    // The available quivels are q1 and qb with no stored choice, which counts as both being
    // checked.
    world.state->applyQuivels({{"q1", "Acme", "acme"}, {"qb", "B", "b"}});
    ASSERT_TRUE(world.settle(world.state->setQuivelSynced(c.id, c.on)));
    EXPECT_EQ(world.syncedStore().checkedIds(), c.stored);
  }
}

// The uncheck lands either while the first listing is gated or while the domain add is held.
TEST(AppStateToggle, UncheckingAQuivelWhileItIsActivatedMountsNothing) {
  struct Case {
    std::string name;
    bool duringTheAdd;  // else during the listing
  } cases[] = {{"during the first listing", false}, {"while the domain add runs", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateWorld world;
    // In the add case the gate is on a path nothing requests. Only the held add stops the
    // activation.
    auto listing = world.gate("GET", c.duringTheAdd ? "nothing" : "workspaces");
    if (c.duringTheAdd) world.domains->holdAdds();
    world.signIn();
    auto start = world.state->startSync();
    ASSERT_TRUE(test::spinUntil([&] { return c.duringTheAdd ? world.domains->heldAdds() == 1 : listing->held() == 1; }));
    auto off = world.state->setQuivelSynced("q1", false);
    listing->open();
    // In the add case the add finishes anyway. The state must still end with no domain,
    // coordinator or socket, and only one add call made.
    world.domains->releaseAdds();  // the system adds it after all
    ASSERT_TRUE(world.settle(off));
    ASSERT_TRUE(world.settle(start));
    world.drain();
    EXPECT_TRUE(world.state->syncCoordinators().empty());
    EXPECT_TRUE(world.state->activeDomains().empty());
    EXPECT_EQ(callsStartingWith(world, "add").size(), c.duringTheAdd ? 1u : 0u);
    EXPECT_TRUE(world.domains->domains().empty()) << "nothing mounted";
    EXPECT_TRUE(std::find(world.hints->calls.begin(), world.hints->calls.end(), "start q1") == world.hints->calls.end())
        << "no socket opened";
    // No rows remain for q1 in either case.
    EXPECT_FALSE(world.hasRows("q1"));
  }
}

// The other program holds the defaults' lock: the toggles neither wait for it nor lose a choice, and
// their writes land once it is free.
TEST(AppStateToggle, TogglesWhileTheDefaultsAreLockedReturnAtOnceAndKeepEveryChoice) {
  // q1 and qb are both active before the lock is taken.
  AppStateWorld world;
  world.service.addQuivel("u1", "qb", "B", "b");
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  ASSERT_EQ(world.state->activeDomains().size(), 2u);

  // The lock file is the group defaults' file path with ".lock" appended. The thread holds it
  // exclusively for 300 ms.
  const auto suite = world.places().groupDefaults()->file();
  auto lockFile = suite;
  lockFile += ".lock";
  std::promise<void> locked;
  std::thread otherProgram([&] {
    coordination::FileLock lock(lockFile, coordination::FileLock::Mode::exclusive);
    locked.set_value();
    std::this_thread::sleep_for(300ms);
  });
  // Waits until the other thread surely holds the lock before timing the toggles.
  locked.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  auto first = world.state->setQuivelSynced("q1", false);
  auto second = world.state->setQuivelSynced("qb", false);
  // Both toggles must return within 100 ms, well under the 300 ms hold.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << "a toggle waited for the defaults' lock";
  // The store already shows both quivels off, so the second toggle built on the first one's choice
  // rather than on the locked file.
  EXPECT_EQ(world.syncedStore().checkedIds(), std::vector<std::string>{}) << "the second toggle saw the first";
  otherProgram.join();
  ASSERT_TRUE(world.settle(first));
  ASSERT_TRUE(world.settle(second));
  EXPECT_TRUE(test::spinUntil([&] {
    // A fresh UserDefaults on the suite file reads what actually reached disk once the lock was
    // free.
    return SyncedQuivelsStore(defaults::UserDefaults(suite)).checkedIds() == std::vector<std::string>{};
  })) << "the writes landed";
}

// ---- refresh and prune ----

TEST(AppStateRefresh, AQuivelDeletedOnTheServiceLosesItsDomainAndItsCheck) {
  // Both quivels are checked and active before the service stops listing qb.
  AppStateWorld world;
  world.service.addQuivel("u1", "qb", "B", "b");
  world.syncedStore().setCheckedIds({"q1", "qb"});
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  ASSERT_EQ(world.state->activeDomains().size(), 2u);
  // The fake lists a user's quivels; the simplest deletion is a list without qb.
  world.service.script("GET", "quivels",
                       {200, R"({"data":[{"id":"q1","name":"Acme","username":"acme"}]})"});
  // The refresh drops qb's domain, its check and its rows, and keeps q1.
  ASSERT_TRUE(world.settle(world.state->refreshQuivels()));
  EXPECT_EQ(keys(world.state->activeDomains()), std::vector<std::string>{"q1"});
  EXPECT_EQ(world.syncedStore().checkedIds(), std::vector<std::string>{"q1"});
  EXPECT_FALSE(world.hasRows("qb"));
}

// The mounted folder's size is cached per activation. A file added after the first call leaves the
// second result unchanged, and the folder path is asked for only once more. An unknown id gives
// nullopt.
TEST(AppStateFolders, TheSizeIsComputedOncePerActivationOfTheDomain) {
  AppStateWorld world;
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  auto size = [&](const std::string& id) {
    auto future = world.state->materializedSize(id);
    EXPECT_TRUE(world.settle(future));
    return future.result();
  };
  auto grow = [&](const std::string& name) {
    std::filesystem::create_directories(world.mounts() / "Acme");
    // Each file adds 64 KiB under the Acme mount.
    std::ofstream(world.mounts() / "Acme" / name) << std::string(64 * 1024, 'x');
  };
  grow("a.bin");
  world.drain();  // the first activation's reveal asked for the folder too
  // Counts the folder lookups so far, including the one made by the first activation's reveal.
  const auto asked = callsStartingWith(world, "userVisibleFolder").size();
  const auto first = size("q1");
  ASSERT_TRUE(first.has_value());
  EXPECT_GT(*first, 0);
  grow("b.bin");
  EXPECT_EQ(size("q1"), first) << "cached";
  EXPECT_EQ(callsStartingWith(world, "userVisibleFolder").size(), asked + 1);
  EXPECT_EQ(size("nope"), std::nullopt);

  ASSERT_TRUE(world.settle(world.state->removeQuivelDomain("q1", std::nullopt)));
  ASSERT_TRUE(world.settle(world.state->startSync()));
  // The removal ended the activation, so the new one recomputes the size and now counts b.bin too.
  EXPECT_GT(size("q1"), first) << "computed afresh after the domain came back";
  EXPECT_TRUE(world.logLines("materializedSize").empty());
}

// The link host is the quivel's username as a subdomain of the web host. The path is the file's
// workspace, with the file id as the query.
TEST(AppStateFolders, ACanvasLinkNeedsTheQuivelsUsernameAndTheFilesWorkspace) {
  AppStateWorld world;
  world.service.addFile("q1", "w1", std::nullopt, "c1", "Board", {.fileType = "canvas"});
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  // A quivel with no coordinator gives no link, even for a file the primary database knows,
  // because no username is found for it.
  struct Case {
    std::string name;
    std::string fileId;
    std::string quivelId;
    std::optional<std::string> expected;
  } cases[] = {
      {"a canvas of the quivel", "c1", "q1", "/w1?file=c1"},
      {"an unknown file", "zz", "q1", std::nullopt},
      {"a quivel without coordinator: the primary one's database, no username for it", "c1", "q9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto link = world.state->placeholderWebURL(c.fileId, c.quivelId);
    ASSERT_TRUE(world.settle(link));
    const auto url = link.result();
    ASSERT_EQ(url.has_value(), c.expected.has_value());
    if (url) {
      EXPECT_EQ(url->host(), "acme." + world.web.host());
      EXPECT_TRUE(url->string().ends_with(*c.expected)) << url->string();
    }
  }
}

// Builds a folder row of domain q1 under the given parent. It is named by its id and has fixed
// timestamps.
SyncItem folderItem(std::string id, std::string parent) {
  SyncItem item;
  item.id = id;
  item.domainId = "q1";
  item.parentId = std::move(parent);
  item.entity = "folder";
  item.name = item.finderName = id;
  item.remoteUpdatedAt = item.createdAt = "2026-07-01T00:00:00Z";
  return item;
}

// revoked exists only locally, so the prune removes it. fresh is written while the folder listing
// is gated and must survive, though the listing does not include it. f0 is on the service and
// stays.
TEST(AppStatePrune, AFolderPulledInDuringTheListingSurvives) {
  AppStateWorld world;
  world.service.addFolder("q1", "w1", std::nullopt, "f0", "Docs");
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  auto database = world.database();
  database->upsert(folderItem("revoked", "w1"));
  auto listing = world.gate("GET", "folders");
  auto prune = world.state->reconcilePrune();
  ASSERT_TRUE(test::spinUntil([&] { return listing->held() == 1; }));
  database->upsert(folderItem("fresh", "w1"));  // a pull lands while the listing runs
  listing->open();
  ASSERT_TRUE(world.settle(prune));
  EXPECT_TRUE(database->item("fresh").has_value());
  EXPECT_FALSE(database->item("revoked").has_value());
  EXPECT_TRUE(database->item("f0").has_value());
  // The log reports exactly one pruned subtree root.
  EXPECT_EQ(world.logLines("orvane sync: reconcile-pruned 1 revoked subtree root(s) for q1").size(), 1u);
}

// The prune's database write is queued behind a blocked worker, the session ends, and then the
// write is let through. It must change nothing.
TEST(AppStatePrune, AWriteUnderWayAtASignOutWritesNothing) {
  AppStateWorld world;
  world.service.addFolder("q1", "w1", std::nullopt, "f0", "Docs");
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  world.drain();
  auto database = world.database();
  database->upsert(folderItem("revoked", "w1"));

  // One worker, kept busy, holds the prune's write in the queue until the session has ended.
  auto* pool = QThreadPool::globalInstance();
  const int threads = pool->maxThreadCount();
  // With a single worker, the blocker below occupies it and the prune's write has to wait.
  pool->setMaxThreadCount(1);
  auto listing = world.gate("GET", "folders");
  auto prune = world.state->reconcilePrune();
  ASSERT_TRUE(test::spinUntil([&] { return listing->held() == 1; }));
  std::promise<void> release;
  std::atomic<bool> busy = false;
  auto blocker = QtConcurrent::run([&busy, wait = release.get_future().share()] {
    busy = true;
    wait.wait();
  });
  listing->open();
  ASSERT_TRUE(test::spinUntil([&] { return busy.load(); }));
  // Processing events delivers the listing's answer, which queues the write behind the blocker.
  QCoreApplication::processEvents();  // the listing's answer: the write is queued now
  // The removal at sign-out fails, so it keeps the rows. Any change to revoked could then only
  // come from the prune.
  world.domains->failNext(FakeFileProviderDomains::Operation::remove, std::make_exception_ptr(std::runtime_error("busy")));
  world.state->signOut();  // the failed removal keeps the rows, so only the prune could change them
  release.set_value();
  blocker.waitForFinished();
  // Restores the pool's thread count for later tests.
  pool->setMaxThreadCount(threads);

  ASSERT_TRUE(world.settle(prune));
  ASSERT_TRUE(world.settle(*world.state->cleanupTask()));
  world.drain();
  // revoked is neither deleted nor tombstoned, and no prune was logged.
  EXPECT_TRUE(database->item("revoked").has_value());
  EXPECT_FALSE(database->isTombstoned("q1", "revoked"));
  EXPECT_TRUE(world.logLines("reconcile-pruned").empty());
}

}  // namespace
}  // namespace orvane::app

namespace orvane::app {
namespace {

// There is no status before sign-in. A pause on one coordinator becomes the state's status over
// the others and raises statusValuesChanged. pauseSync and resumeSync reach every coordinator.
TEST(AppStateStatus, TheValuesFollowTheMostUrgentCoordinatorAndPauseReachesEveryOne) {
  test::AppStateWorld world;
  EXPECT_EQ(world.state->syncStatus(), std::nullopt);
  EXPECT_FALSE(world.state->isPaused());
  world.service.addQuivel("u1", "qb", "B", "b");
  world.signIn();
  ASSERT_TRUE(world.settle(world.state->startSync()));
  ASSERT_EQ(world.state->syncCoordinators().size(), 2u);
  int notified = 0;
  QObject::connect(world.state.get(), &AppState::statusValuesChanged, [&] { ++notified; });

  world.state->syncCoordinators().at("qb")->pause();
  EXPECT_GT(notified, 0) << "a coordinator's change reaches the state's observers";
  EXPECT_EQ(world.state->syncStatus(), SyncStatus::paused("Paused")) << "the paused one wins over the first listed";
  EXPECT_TRUE(world.state->isPaused());

  world.state->pauseSync();
  for (const auto& [id, coordinator] : world.state->syncCoordinators()) EXPECT_TRUE(coordinator->isPaused()) << id;
  world.state->resumeSync();
  for (const auto& [id, coordinator] : world.state->syncCoordinators()) EXPECT_FALSE(coordinator->isPaused()) << id;
  EXPECT_FALSE(world.state->isPaused());
  // After the resume, the status published as the syncStatus property is no longer of kind paused.
  EXPECT_NE(world.state->property("syncStatus").toMap()["kind"].toString(), QString("paused"));  // resumed: pulling
}

// A pause must also hold for coordinators created after it. They come from turning on qb, from an
// activation gated on the quivel list at the pause, or from reconnectAndResync. Each must stay
// paused with no poll loop until resumeSync starts one.
TEST(AppStateStatus, APauseHoldsForEveryQuivelStartedBeforeTheResume) {
  enum class Start { turnedOn, activationUnderWay, syncNow };
  struct Case {
    std::string name;
    Start start;
  } cases[] = {
      {"a quivel turned on while paused", Start::turnedOn},
      {"an activation under way at the pause", Start::activationUnderWay},
      {"Sync now while paused", Start::syncNow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::AppStateWorld world;
    world.service.addQuivel("u1", "qb", "B", "b");
    world.syncedStore().setCheckedIds({"q1"});
    world.signIn();
    if (c.start == Start::activationUnderWay) {
      auto list = world.gate("GET", "quivels");
      auto start = world.state->startSync();
      ASSERT_TRUE(test::spinUntil([&] { return list->held() == 1; }));
      world.state->pauseSync();
      list->open();
      ASSERT_TRUE(world.settle(start));
    } else {
      ASSERT_TRUE(world.settle(world.state->startSync()));
      world.state->pauseSync();
      auto again = c.start == Start::turnedOn ? world.state->setQuivelSynced("qb", true)
                                              : world.state->reconnectAndResync();
      ASSERT_TRUE(world.settle(again));
    }
    ASSERT_FALSE(world.state->syncCoordinators().empty());
    for (const auto& [id, coordinator] : world.state->syncCoordinators()) {
      EXPECT_TRUE(coordinator->isPaused()) << id;
      EXPECT_FALSE(coordinator->hasPollLoop()) << id;
    }
    EXPECT_TRUE(world.state->isPaused());

    world.state->resumeSync();
    for (const auto& [id, coordinator] : world.state->syncCoordinators()) {
      EXPECT_FALSE(coordinator->isPaused()) << id;
      EXPECT_TRUE(coordinator->hasPollLoop()) << id;
    }
  }
}

}  // namespace
}  // namespace orvane::app
