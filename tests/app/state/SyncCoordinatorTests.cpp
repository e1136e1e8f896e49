/*
 * Drives SyncCoordinator against the fixture's scripted service, mirror database, manual clock and
 * change notifier. The tests cover the first listing, the poll loop, pokes, activity entries,
 * stop, pause, resume, sign-out reset and conflict rows. Each test builds a coordinator with make,
 * whose argument is the poll loop's initial delay, and starts it for quivel q1. Service gates hold
 * one call mid-flight so the test can stop, pause, poke or restart the coordinator while that call
 * is under way. Time moves only through clock->advance, and settled waits for queued work, so pull
 * counts are read at exact instants.
 */
#include "app/state/SyncCoordinator.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "kit/sync/Timestamp.h"
#include "platform/log/Log.h"
#include "testing/DatabaseLockHolder.h"
#include "testing/MainLoopWatchdog.h"
#include "tests/app/state/CoordinatorFixture.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

using test::spinUntil;

class SyncCoordinatorTest : public ::testing::Test, protected test::CoordinatorFixture {
 protected:
  // The three container ids of the fixture's quivel. A first listing is expected to report all of
  // them as changed parents in one change set.
  const std::set<std::string> everyContainer{"ROOT", "w1", "f1"};

  // Starts and waits for the start; the poll loop's first pull is an hour away unless told.
  std::unique_ptr<SyncCoordinator> started(std::chrono::nanoseconds delay = 1h) {
    auto c = make(delay);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void. A failed start still returns the coordinator, and the caller's later checks report the
    // failure.
    EXPECT_TRUE(finished(c->start("q1", quivel)));
    EXPECT_TRUE(settled(*c));
    return c;
  }
  // The listing starts from a main-thread step, so the loop must run while the test waits.
  static bool heldAt(testing::RequestGate& gate) {
    // held() == 1 means exactly one request is parked at the gate. spinUntil keeps the event loop
    // turning until that is true or it gives up.
    return spinUntil([&] { return gate.held() == 1; });
  }
};

TEST_F(SyncCoordinatorTest, StartListsOnceAndSignalsEveryContainerThenPollsAfterTheDelayAndEveryTwentySeconds) {
  auto c = make(6s);
  auto start = c->start("q1", quivel);
  // Read before finished lets the listing run, so the status shows the start still in flight.
  EXPECT_EQ(c->status(), SyncStatus::syncing());
  ASSERT_TRUE(finished(start));

  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].changedParentIds, everyContainer);
  EXPECT_EQ(changes[0].appliedCount, 1);
  EXPECT_EQ(notifier->calls, std::vector<std::string>{"q1"});
  EXPECT_EQ(db->domainUsername("q1"), "acme");
  EXPECT_EQ(c->quivelDisplay(), (QuivelDisplay{"Acme", "acme"}));
  EXPECT_EQ(c->status(), SyncStatus::upToDate()) << "a listing records no time";
  EXPECT_TRUE(db->item("x1"));

  // With a 6 s delay the first pull lands exactly at 6000 ms. At 5999 ms there is none, and the
  // next millisecond fires it.
  clock->advance(5999ms);
  EXPECT_EQ(pulls(), 0);
  clock->advance(1ms);
  ASSERT_TRUE(settled(*c));
  EXPECT_EQ(pulls(), 1);
  const auto pulledAt = clock->wallNow();
  EXPECT_EQ(c->status(), SyncStatus::upToDate(pulledAt));
  ASSERT_EQ(changes.size(), 2u) << "an empty pull still reaches the owner";
  EXPECT_TRUE(changes[1].isEmpty());
  EXPECT_EQ(notifier->calls.size(), 2u);

  // The next cycle is due 20 s after the first pull. At 19 s the count is still 1, and one more
  // second brings the second pull.
  clock->advance(19s);
  EXPECT_EQ(pulls(), 1);
  clock->advance(1s);
  ASSERT_TRUE(settled(*c));
  EXPECT_EQ(pulls(), 2);

  // Started again with a stored cursor: nothing is listed or signalled.
  const auto listings = service.requests("GET", "workspaces").size();
  // The restart finds the cursor that the first listing stored, so it must make no workspaces
  // request.
  ASSERT_TRUE(finished(c->start("q1", quivel)));
  EXPECT_EQ(service.requests("GET", "workspaces").size(), listings);
  EXPECT_EQ(changes.size(), 3u) << "only the restarted loop's first pull, after 6 s";
}

TEST_F(SyncCoordinatorTest, PokesDuringAPullFoldIntoOneMorePull) {
  auto c = started();
  auto gate = service.gate("GET", "sync/changes");
  // This poke's pull is parked at the gate, and the next three pokes arrive while it is held.
  c->poke();
  ASSERT_TRUE(gate->waitUntilHeld(1));
  for (int i = 0; i < 3; ++i) c->poke();
  EXPECT_TRUE(c->pokePending());
  // Taken while the gated pull is running, so it must not finish before that pull and its
  // follow-up are done.
  auto idle = c->whenIdle();
  EXPECT_FALSE(idle.isFinished()) << "the pull is a kit call under way";

  gate->open();
  ASSERT_TRUE(settled(*c));
  EXPECT_EQ(pulls(), 2);
  // The folded follow-up waited for the first pull instead of running beside it.
  EXPECT_EQ(gate->mostHeldAtOnce(), 1);
  EXPECT_FALSE(c->hasPokeTask());
  EXPECT_TRUE(idle.isFinished());
}

// Each case holds the first pull at the gate and, during it, triggers the other source of pulls.
// With the poll loop first (delay 0), a poke during its pull adds one more, for 2. With a poke
// first, advancing 10 s reaches the loop's due time, yet the table expects only 1 pull.
TEST_F(SyncCoordinatorTest, PollAndPokeNeverPullTogether) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds initialDelay;
    // Runs while the first pull is held at the service.
    std::function<void(SyncCoordinator&, test::ManualAppClock&)> duringFirstPull;
    std::function<void(SyncCoordinator&)> first;
    int pullsAfterFirst;
  };
  const std::vector<Case> cases = {
      {"a poke during the poll loop's pull", 0s, [](SyncCoordinator& c, test::ManualAppClock&) { c.poke(); },
       [](SyncCoordinator&) {}, 2},
      {"a poll cycle during a poke's pull", 10s, [](SyncCoordinator&, test::ManualAppClock& clock) { clock.advance(10s); },
       [](SyncCoordinator& c) { c.poke(); }, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The service is shared by both cases, so its request log is cleared first; that way pulls()
    // counts only this case.
    service.clearRequests();
    auto gate = service.gate("GET", "sync/changes");
    auto c = make(k.initialDelay);
    ASSERT_TRUE(finished(c->start("q1", quivel)));
    k.first(*c);
    ASSERT_TRUE(gate->waitUntilHeld(1));
    k.duringFirstPull(*c, *clock);
    gate->open();
    ASSERT_TRUE(settled(*c));
    // mostHeldAtOnce is checked below after one more regular cycle, which must also stay one at a
    // time.
    EXPECT_EQ(pulls(), k.pullsAfterFirst);
    // The loop's next cycle is 20 s after the end of the last one.
    clock->advance(20s);
    ASSERT_TRUE(settled(*c));
    EXPECT_EQ(pulls(), k.pullsAfterFirst + 1);
    EXPECT_EQ(gate->mostHeldAtOnce(), 1);
    c->stop();
    db->wipe("q1");
  }
}

// Each case yields a coordinator in which a poke must do nothing: no poke task, no log line, no
// request. The error case scripts a 401 on both the changes pull and the token refresh, which
// leaves lastError set.
TEST_F(SyncCoordinatorTest, PokesAreIgnoredWhilePausedInErrorOrNotStarted) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<SyncCoordinator>()> make;
  };
  const std::vector<Case> cases = {
      {"not started", [&] { return make(1h); }},
      {"paused",
       [&] {
         auto c = started();
         c->pause();
         return c;
       }},
      {"error message",
       [&] {
         auto c = started();
         service.scriptError("GET", "sync/changes", 401);
         service.scriptError("POST", "auth/desktop/refresh", 401);
         c->poke();
         EXPECT_TRUE(settled(*c));
         EXPECT_TRUE(c->lastError());
         return c;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = k.make();
    service.clearRequests();
    // Captures log output during the poke, so the test can require that an ignored poke logs
    // nothing.
    log::ScopedCapture capture;
    c->poke();
    EXPECT_FALSE(c->hasPokeTask());
    EXPECT_TRUE(capture.sink().messages().empty());
    EXPECT_EQ(pulls(), 0);
    c->stop();
    db->wipe("q1");
  }
}

// Local write-backs become "uploaded to Orvane" entries, and items applied from a pull become
// "updated from the web" entries. The table expects an applied item that was written back 60 s
// before to count only as the upload, while one written back 130 s before also counts as a web
// update.
TEST_F(SyncCoordinatorTest, ActivityEntriesCountUploadsAndWebUpdates) {
  struct WriteBack {
    std::string entity;
    int secondsAgo;
  };
  struct Case {
    const char* name;
    std::vector<WriteBack> writeBacks;
    std::vector<std::string> newFiles;  // changed on the service before the pull
    std::vector<std::pair<std::string, ActivityDirection>> expected;  // newest first
  };
  const auto up = ActivityDirection::toOrvane;
  const auto web = ActivityDirection::fromWeb;
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}},
      {"one upload", {{"e1", 10}}, {}, {{"1 item uploaded to Orvane", up}}},
      {"two uploads", {{"e1", 10}, {"e2", 10}}, {}, {{"2 items uploaded to Orvane", up}}},
      {"three applied, one written back 60 s before",
       {{"n1", 60}},
       {"n1", "n2", "n3"},
       {{"2 items updated from the web", web}, {"1 item uploaded to Orvane", up}}},
      {"one applied, written back 60 s before", {{"n1", 60}}, {"n1"}, {{"1 item uploaded to Orvane", up}}},
      {"one applied, written back 130 s before",
       {{"n1", 130}},
       {"n1"},
       {{"1 item updated from the web", web}, {"1 item uploaded to Orvane", up}}},
  };
  // Appended to entity and file ids, so ids differ from case to case.
  int round = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = started();
    ++round;
    for (const auto& w : k.writeBacks)
      db->recordLocalWriteBack("q1", w.entity + "-" + std::to_string(round),
                               iso8601(clock->wallNow() - std::chrono::seconds(w.secondsAgo)));
    // Each new file is added to container w1 before the poke, so the pull applies it.
    for (const auto& f : k.newFiles) service.addFile("q1", "w1", std::nullopt, f + "-" + std::to_string(round), f);
    c->poke();
    ASSERT_TRUE(settled(*c));
    std::vector<std::pair<std::string, ActivityDirection>> got;
    for (const auto& e : c->recentActivity()) {
      got.emplace_back(e.text, e.direction);
      // Every entry is stamped with the wall time of the pull. The clock is not advanced within a
      // case, so this is a single instant.
      EXPECT_EQ(e.at, clock->wallNow());
    }
    EXPECT_EQ(got, k.expected);
    c->stop();
    db->wipe("q1");
  }
}

// Round N records N write-backs and then pokes, which yields one "N items uploaded" entry. The
// list keeps five entries, newest first, so round 1's entry is the one pushed out.
TEST_F(SyncCoordinatorTest, ASixthEntryPushesTheOldestOut) {
  auto c = started();
  for (int round = 1; round <= 6; ++round) {
    for (int i = 0; i < round; ++i)
      db->recordLocalWriteBack("q1", "e" + std::to_string(round) + "-" + std::to_string(i), iso8601(clock->wallNow()));
    c->poke();
    ASSERT_TRUE(settled(*c));
    // Moves each later round's write-backs and entry to a later time than the previous round's.
    clock->advance(1s);
  }
  std::vector<std::string> texts;
  for (const auto& e : c->recentActivity()) texts.push_back(e.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"6 items uploaded to Orvane", "5 items uploaded to Orvane",
                                             "4 items uploaded to Orvane", "3 items uploaded to Orvane",
                                             "2 items uploaded to Orvane"}));
}

// ---- stop, pause, reset ----

TEST_F(SyncCoordinatorTest, StopDuringTheStartsListingEndsItWithoutLoopSignalOrCount) {
  // The start's listing is held at sync/cursor. A stop during it must end the listing without a
  // change signal, a notifier call, a poll loop or a counted failure.
  auto gate = service.gate("GET", "sync/cursor");
  auto c = make(0s);
  auto start = c->start("q1", quivel);
  ASSERT_TRUE(heldAt(*gate));
  c->stop();
  gate->open();
  ASSERT_TRUE(finished(start));
  ASSERT_TRUE(finished(c->whenIdle()));

  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(notifier->calls.empty());
  EXPECT_FALSE(c->hasPollLoop());
  EXPECT_EQ(c->status(), SyncStatus::upToDate());
  EXPECT_EQ(c->consecutiveGenericFailures(), 0) << "the stopped listing's failure is not counted";
  // With a 0 s delay, any surviving loop would have pulled within this minute.
  clock->advance(1min);
  EXPECT_EQ(pulls(), 0);
}

TEST_F(SyncCoordinatorTest, StopDuringCursorExpiryRecoveryEndsItWithoutLoopOrSignal) {
  auto c = started();
  const auto signalled = changes.size();
  const auto notified = notifier->calls.size();
  // A 410 on the changes pull leads to a new listing through sync/cursor, and this is the step the
  // gate holds.
  service.scriptError("GET", "sync/changes", 410);
  auto gate = service.gate("GET", "sync/cursor");
  c->poke();
  ASSERT_TRUE(heldAt(*gate));
  c->stop();
  gate->open();
  ASSERT_TRUE(finished(c->whenIdle()));

  EXPECT_EQ(changes.size(), signalled);
  EXPECT_EQ(notifier->calls.size(), notified);
  EXPECT_FALSE(c->hasPollLoop());
  EXPECT_FALSE(c->lastError());
  EXPECT_EQ(c->consecutiveGenericFailures(), 0) << "the stopped listing's failure is not counted";
  EXPECT_EQ(c->status(), SyncStatus::upToDate());
  // The count stays at the poke's own pull even after two hours, so no loop outlived the stop.
  clock->advance(2h);
  EXPECT_EQ(pulls(), 1);
}

TEST_F(SyncCoordinatorTest, AfterAStopWhenIdleAndTheNextStartWaitForTheStoppedCall) {
  // The test holds the mirror's write lock, so the start's first kit call cannot return.
  std::promise<void> holding;
  std::promise<void> release;
  // The holder thread keeps a database batch open until release is set. The mirror's write lock is
  // held from another thread, so the start's first database call blocks.
  std::thread holder([&] {
    db->batch([&] {
      holding.set_value();
      release.get_future().wait();
    });
  });
  // Waits until the holder is inside the batch, so the start below is sure to meet the lock.
  holding.get_future().wait();

  auto c = make(1h);
  auto first = c->start("q1", quivel);
  c->stop();
  auto idle = c->whenIdle();
  auto second = c->start("q1", quivel);
  // After a stop, whenIdle waits for the first start's blocked call.
  EXPECT_FALSE(idle.isFinished());
  EXPECT_TRUE(service.requests("GET", "sync/cursor").empty()) << "the next start's listing waits";

  // Releasing the lock lets the stopped call return. Only after that may the second start's
  // listing run, and it is expected to be the only one that lists.
  release.set_value();
  holder.join();
  ASSERT_TRUE(finished(idle));
  ASSERT_TRUE(finished(first));
  ASSERT_TRUE(finished(second));
  EXPECT_EQ(changes.size(), 1u) << "only the second start lists and signals";
  EXPECT_EQ(service.requests("GET", "sync/cursor").size(), 1u);
  EXPECT_TRUE(c->hasPollLoop());
}

// A pause while the listing is held does not end the listing. It does keep the poll loop from
// starting until resume, and resume pulls at once because the delay is 0.
TEST_F(SyncCoordinatorTest, APauseDuringTheStartKeepsTheLoopOffUntilResume) {
  auto gate = service.gate("GET", "sync/cursor");
  auto c = make(0s);
  auto start = c->start("q1", quivel);
  ASSERT_TRUE(heldAt(*gate));
  c->pause();
  gate->open();
  ASSERT_TRUE(finished(start));
  EXPECT_EQ(changes.size(), 1u) << "the pause does not end the listing";
  EXPECT_FALSE(c->hasPollLoop());
  EXPECT_EQ(c->status(), SyncStatus::paused("Paused"));
  clock->advance(1min);
  EXPECT_EQ(pulls(), 0);

  c->resume();
  ASSERT_TRUE(settled(*c));
  EXPECT_EQ(pulls(), 1);
  EXPECT_EQ(c->status(), SyncStatus::upToDate(clock->wallNow()));
}

// Pausing and resuming while the listing is held must leave exactly one loop. A second loop would
// show up as two pulls per 20 s cycle.
TEST_F(SyncCoordinatorTest, APauseAndResumeDuringTheStartsListingLeaveOneLoopThatKeepsPulling) {
  auto gate = service.gate("GET", "sync/cursor");
  auto c = make(0s);
  auto start = c->start("q1", quivel);
  ASSERT_TRUE(heldAt(*gate));
  c->pause();
  c->resume();  // its loop's first pull waits for the listing
  gate->open();
  ASSERT_TRUE(finished(start));
  ASSERT_TRUE(settled(*c));
  EXPECT_EQ(pulls(), 1);
  for (int cycle = 2; cycle <= 3; ++cycle) {
    clock->advance(20s);
    ASSERT_TRUE(settled(*c));
    EXPECT_EQ(pulls(), cycle) << "one loop, every 20 s";
  }
  c->poke();
  ASSERT_TRUE(settled(*c));
  EXPECT_EQ(pulls(), 4);
  EXPECT_EQ(c->status(), SyncStatus::upToDate(clock->wallNow()));
}

// A start while a listing runs, whether that listing came from a start or from a pull, must wait
// for it rather than list again. Each case uses its own local fixture, so the service, database
// and request log start empty.
TEST_F(SyncCoordinatorTest, AStartDuringAListingJoinsItInsteadOfListingAgain) {
  struct Case {
    std::string name;
    bool byAPull;  // the listing a pull began after the start's own had failed
  } cases[] = {{"the start's listing", false}, {"a pull's listing", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::CoordinatorFixture fixture;
    auto coordinator = fixture.make(1h);
    if (c.byAPull) {
      // A 500 on the files request makes the start's listing fail and leaves no cursor, so the
      // poke below lists instead of pulling.
      fixture.service.scriptError("GET", "files", 500);
      ASSERT_TRUE(finished(coordinator->start("q1", fixture.quivel)));
      ASSERT_TRUE(settled(*coordinator));
      ASSERT_FALSE(fixture.db->cursor("q1"));
    }
    const auto listings = fixture.service.requests("GET", "sync/cursor").size();
    const auto signalled = fixture.changes.size();
    auto gate = fixture.service.gate("GET", "sync/cursor");
    QFuture<void> first;
    if (c.byAPull)
      coordinator->poke();
    else
      first = coordinator->start("q1", fixture.quivel);
    ASSERT_TRUE(heldAt(*gate));

    // The joining start passes a renamed quivel. Its display name is expected to change at once,
    // before the held listing ends.
    auto joined = coordinator->start("q1", {"q1", "Acme Labs", "acme"});
    EXPECT_FALSE(joined.isFinished()) << "it ends with the listing";
    EXPECT_EQ(coordinator->quivelDisplay(), (QuivelDisplay{"Acme Labs", "acme"})) << "renamed meanwhile";
    gate->open();
    ASSERT_TRUE(finished(joined));
    EXPECT_TRUE(fixture.db->cursor("q1")) << "the listing was not thrown away";
    if (!c.byAPull) {
      ASSERT_TRUE(finished(first));
    }
    ASSERT_TRUE(settled(*coordinator));
    EXPECT_EQ(fixture.service.requests("GET", "sync/cursor").size(), listings + 1) << "listed once";
    EXPECT_EQ(fixture.changes.size(), signalled + 1);
    EXPECT_TRUE(coordinator->hasPollLoop());
  }
}

// Once the listing in flight has been asked to stop, a new start may not join it. It lists again,
// which gives two sync/cursor requests.
TEST_F(SyncCoordinatorTest, AStartAfterTheListingWasAskedToStopListsAnew) {
  auto gate = service.gate("GET", "sync/cursor");
  auto c = make(1h);
  auto first = c->start("q1", quivel);
  ASSERT_TRUE(heldAt(*gate));
  c->stop();
  auto second = c->start("q1", quivel);
  gate->open();
  ASSERT_TRUE(finished(first));
  ASSERT_TRUE(finished(second));
  ASSERT_TRUE(settled(*c));
  EXPECT_EQ(service.requests("GET", "sync/cursor").size(), 2u);
  EXPECT_TRUE(db->cursor("q1"));
  EXPECT_TRUE(c->hasPollLoop());
}

TEST_F(SyncCoordinatorTest, APullWhoseConflictNoticeEndsCancelledStillEnds) {
  auto c = started();
  // The notifier parks its calls instead of answering. dropAll then ends the held one as
  // cancelled, and the pull must still settle.
  notifier->holding = true;
  c->poke();
  ASSERT_TRUE(spinUntil([&] { return notifier->held.size() == 1; }));
  notifier->dropAll();
  ASSERT_TRUE(settled(*c));
  notifier->holding = false;
  c->poke();
  ASSERT_TRUE(settled(*c));
  EXPECT_EQ(pulls(), 2) << "the next poke pulls";
}

// The first listing fails on files after storing workspace w2. The retry starts from an empty
// mirror, so w2, deleted on the service in between, must not survive, while the domain row does.
TEST_F(SyncCoordinatorTest, AListingThatDidNotFinishIsDoneAgainFromAnEmptyMirror) {
  service.addWorkspace("q1", "w2", "Gone soon");
  service.scriptError("GET", "files", 500);
  auto c = make(1h);
  ASSERT_TRUE(finished(c->start("q1", quivel)));
  ASSERT_TRUE(settled(*c));
  ASSERT_FALSE(db->cursor("q1")) << "the first listing failed";
  ASSERT_TRUE(db->item("w2")) << "and left what it had seen";

  service.remove("w2");  // deleted on the service before the retry
  c->poke();             // the pull finds no cursor and lists
  ASSERT_TRUE(settled(*c));
  EXPECT_TRUE(db->cursor("q1"));
  EXPECT_FALSE(db->item("w2")) << "no phantom of what the service deleted";
  EXPECT_TRUE(db->item("x1"));
  EXPECT_EQ(db->domainUsername("q1"), "acme") << "the domain row stays";
}

TEST_F(SyncCoordinatorTest, StopKeepsTheErrorAndThePauseAndStartClearsThem) {
  auto c = started();
  service.scriptError("GET", "sync/changes", 401);
  service.scriptError("POST", "auth/desktop/refresh", 401);
  c->poke();
  ASSERT_TRUE(settled(*c));
  c->pause();
  c->stop();
  // The 401 on both the pull and the refresh leaves the session-expired message, and the stop
  // keeps it.
  EXPECT_EQ(c->lastError(), std::string(SyncCoordinator::sessionExpiredMessage));
  EXPECT_TRUE(c->isPaused());
  EXPECT_EQ(c->status(), SyncStatus::upToDate()) << "set directly by stop";
  EXPECT_FALSE(c->hasChangeFeedClient());

  // Saves fresh tokens for the account before the next start, which is expected to clear both the
  // error and the pause.
  tokens.save(service.signIn("u1"));
  ASSERT_TRUE(finished(c->start("q1", quivel)));
  EXPECT_FALSE(c->lastError());
  EXPECT_FALSE(c->isPaused());
  EXPECT_TRUE(c->hasPollLoop());
}

TEST_F(SyncCoordinatorTest, ResetForSignOutWipesTheDomainAfterTheRunningCall) {
  struct Case {
    const char* name;
    bool started;
  };
  // Each case is copied by value from the initializer list. One case has a pull held at the gate
  // when reset is called, and the other has never started.
  for (const Case k : {Case{"a pull is running", true}, Case{"never started", false}}) {
    SCOPED_TRACE(k.name);
    db->upsertDomain("q1", "acme", "Acme");
    std::unique_ptr<SyncCoordinator> c;
    std::shared_ptr<testing::RequestGate> gate;
    if (k.started) {
      c = started();
      // A write-back that would give an activity entry if the held pull recorded it. After the
      // reset the activity list must be empty.
      db->recordLocalWriteBack("q1", "e1", iso8601(clock->wallNow()));
      gate = service.gate("GET", "sync/changes");
      c->poke();
      ASSERT_TRUE(gate->waitUntilHeld(1));
    } else {
      c = make();
    }
    const auto signalled = changes.size();
    // Called while the pull is still held, and the gate opens only afterwards. The wipe therefore
    // has to come after that pull, and the pull must add no change signal.
    auto reset = c->resetForSignOut("q1");
    if (gate) gate->open();
    ASSERT_TRUE(finished(reset));

    EXPECT_EQ(db->domainUsername("q1"), std::nullopt);
    EXPECT_EQ(db->cursor("q1"), std::nullopt);
    EXPECT_FALSE(db->item("x1"));
    EXPECT_EQ(changes.size(), signalled);
    EXPECT_EQ(c->status(), SyncStatus::upToDate());
    EXPECT_FALSE(c->currentDomainId());
    EXPECT_FALSE(c->quivelDisplay());
    EXPECT_TRUE(c->recentActivity().empty());
  }
}

// Another process (the file provider) holding the database's write lock: the pull's bookkeeping
// waits for it on the worker pool, never on the main thread.
TEST_F(SyncCoordinatorTest, APullWaitsOnTheDatabaseLockOffTheMainThread) {
  auto c = started();
  ASSERT_TRUE(settled(*c));
  const int before = pulls();
  auto holder = std::make_unique<test::DatabaseLockHolder>(directory.path() / "SyncDatabase.sqlite");

  test::MainLoopWatchdog watchdog;
  c->poke();
  // A predicate that is never true keeps the main loop turning for spinUntil's full limit of 400.
  // During that time the watchdog measures stalls while the lock is held.
  spinUntil([] { return false; }, 400);
  const auto stall = watchdog.worstStall();
  // Releasing the lock lets the pull's bookkeeping finish, so exactly one more pull is counted.
  holder.reset();
  ASSERT_TRUE(settled(*c));
  EXPECT_LT(stall, test::stallLimit);
  EXPECT_EQ(pulls(), before + 1);
}

TEST_F(SyncCoordinatorTest, ConflictRowsPairConflictsWithTheirItems) {
  auto c = make();
  // result() waits on the returned future. Before any start there is no domain, so no rows are
  // returned.
  EXPECT_TRUE(c->conflictRows().result().empty()) << "no domain yet";
  c = started();
  const std::string at = iso8601(clock->wallNow());
  db->recordConflict(ConflictRecord{"c1", "q1", "x1", "version_race", {}, {}, {}, at, {}, {}}, false);
  // c2 points at an item id that is not in the mirror, so it has no item to pair with and only c1
  // yields a row.
  db->recordConflict(ConflictRecord{"c2", "q1", "gone", "version_race", {}, {}, {}, at, {}, {}}, false);
  const auto rows = c->conflictRows().result();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].first.id, "c1");
  EXPECT_EQ(rows[0].second.id, "x1");
  EXPECT_EQ(SyncCoordinator::containerIds(*db, "q1"), everyContainer);
}

}  // namespace
}  // namespace orvane::app
