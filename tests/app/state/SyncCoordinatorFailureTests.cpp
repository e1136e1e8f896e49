/*
 * Tests how SyncCoordinator reacts when a pull of sync/changes fails, using CoordinatorFixture's
 * scripted service, database and manual clock. Each test starts a coordinator for q1, scripts a
 * failure, then pokes it or lets the poll loop run a cycle. It then checks the error counters, the
 * status and message, whether the poll loop lives, and whether workspaces were listed again.
 * Generic failures set a message on the fifth, and network drops neither count nor reset them.
 * Expired cursors wipe the mirror and list again, until the third in a row gives up.
 */
#include <gtest/gtest.h>

#include "app/state/SyncCoordinator.h"
#include "kit/sync/Timestamp.h"
#include "tests/app/state/CoordinatorFixture.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

class SyncCoordinatorFailures : public ::testing::Test, protected test::CoordinatorFixture {
 protected:
  // The container ids that a fresh listing is expected to report as changed parents.
  const std::set<std::string> everyContainer{"ROOT", "w1", "f1"};
  const std::string failing{SyncCoordinator::failingRepeatedlyMessage};
  const std::string expired{SyncCoordinator::sessionExpiredMessage};

  // Requires start to finish and the coordinator to settle before returning. Tests that drive the
  // poll loop with nextCycle pass 0 s, while the others keep 1 h and pull through poke.
  std::unique_ptr<SyncCoordinator> started(std::chrono::nanoseconds delay = 1h) {
    auto c = make(delay);
    EXPECT_TRUE(finished(c->start("q1", quivel)));
    EXPECT_TRUE(settled(*c));
    return c;
  }
  void scriptDrop() { service.script("GET", "sync/changes", testing::ScriptedResponse{.dropConnection = true}); }
  // The refresh fails too, so the session cannot be renewed after the 401 on changes.
  void scriptSessionExpiry() {
    service.scriptError("GET", "sync/changes", 401);
    service.scriptError("POST", "auth/desktop/refresh", 401);
  }
  // The poll loop's next cycle.
  void nextCycle(SyncCoordinator& c) {
    // A failed ASSERT here returns only from this helper, but still fails the test.
    clock->advance(SyncCoordinator::pollInterval);
    ASSERT_TRUE(settled(c));
  }
  // Counts workspace listings, which is how the tests tell whether a recovery listed again.
  std::size_t listings() const { return service.requests("GET", "workspaces").size(); }
};

TEST_F(SyncCoordinatorFailures, OneFailedPull) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<std::string> lastError;
    bool waiting;
    int generic;
    int expiries;
    SyncStatus::Kind status;
    bool listedAgain;
  };
  using K = SyncStatus::Kind;
  const std::vector<Case> cases = {
      {"server error", [&] { service.scriptError("GET", "sync/changes", 500); }, std::nullopt, false, 1, 0,
       K::upToDate, false},
      {"connection lost", [&] { scriptDrop(); }, std::nullopt, true, 0, 0, K::waitingForConnection, false},
      {"session expired", [&] { scriptSessionExpiry(); }, expired, false, 0, 0, K::paused, false},
      {"cursor expired", [&] { service.scriptError("GET", "sync/changes", 410); }, std::nullopt, false, 0, 1,
       K::upToDate, true},
      {"no cursor", [&] { db->wipeMirror("q1"); }, std::nullopt, false, 0, 0, K::upToDate, true},
  };
  // Each case ends by stopping the coordinator, wiping q1 and saving fresh tokens. The
  // session-expiry case leaves the old tokens unusable, so this reset is needed.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = started();
    const auto signalled = changes.size();
    const auto listed = listings();
    k.arrange();
    c->poke();
    ASSERT_TRUE(settled(*c));

    EXPECT_EQ(c->lastError(), k.lastError);
    EXPECT_EQ(c->isWaitingForConnection(), k.waiting);
    EXPECT_EQ(c->consecutiveGenericFailures(), k.generic);
    EXPECT_EQ(c->consecutiveCursorExpiries(), k.expiries);
    EXPECT_EQ(c->status().kind, k.status);
    EXPECT_FALSE(c->lastSyncedAt());
    EXPECT_TRUE(c->hasPollLoop());
    // Only the expired-cursor and no-cursor cases list again. Each signals one change naming every
    // container and leaves a new cursor.
    EXPECT_EQ(listings() > listed, k.listedAgain);
    if (k.listedAgain) {
      ASSERT_EQ(changes.size(), signalled + 1);
      EXPECT_EQ(changes.back().changedParentIds, everyContainer);
      EXPECT_TRUE(db->cursor("q1"));
    } else {
      EXPECT_EQ(changes.size(), signalled);
    }
    c->stop();
    db->wipe("q1");
    tokens.save(service.signIn("u1"));
  }
}

TEST_F(SyncCoordinatorFailures, TheFifthCountedFailureSetsTheMessageAndASuccessfulPullClearsIt) {
  auto c = started(0s);
  struct Step {
    const char* name;
    std::function<void()> arrange;
    int generic;
    bool message;
    SyncStatus::Kind status;
  };
  using K = SyncStatus::Kind;
  auto server = [&] { service.scriptError("GET", "sync/changes", 500); };
  // Server errors count 1 to 4. The drop keeps 4 while showing waiting for connection, and the
  // fifth error pauses with failingRepeatedlyMessage. The next clean cycle resets the count to 0,
  // clears the message and records one recovery.
  const std::vector<Step> steps = {
      {"1st", server, 1, false, K::upToDate},
      {"2nd", server, 2, false, K::upToDate},
      {"3rd", server, 3, false, K::upToDate},
      {"4th", server, 4, false, K::upToDate},
      {"network error neither counts nor resets", [&] { scriptDrop(); }, 4, false, K::waitingForConnection},
      {"5th", server, 5, true, K::paused},
      {"the loop goes on in error; a success clears it", [] {}, 0, false, K::upToDate},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.arrange();
    nextCycle(*c);
    EXPECT_EQ(c->consecutiveGenericFailures(), s.generic);
    EXPECT_EQ(c->lastError().has_value(), s.message);
    if (s.message) {
      EXPECT_EQ(c->status(), SyncStatus::paused(failing));
    }
    EXPECT_EQ(c->status().kind, s.status);
  }
  EXPECT_EQ(recoveries, 1);
  EXPECT_EQ(c->status(), SyncStatus::upToDate(clock->wallNow()));
}

// While the coordinator is still waiting for connection, a session expiry changes the status to
// paused with the expiry message.
TEST_F(SyncCoordinatorFailures, ASessionExpiryShowsAboveWaitingForConnection) {
  auto c = started();
  scriptDrop();
  c->poke();
  ASSERT_TRUE(settled(*c));
  ASSERT_EQ(c->status(), SyncStatus::waitingForConnection());
  scriptSessionExpiry();
  c->poke();
  ASSERT_TRUE(settled(*c));
  EXPECT_EQ(c->status(), SyncStatus::paused(expired));
  EXPECT_TRUE(c->isWaitingForConnection());
}

TEST_F(SyncCoordinatorFailures, ExpiredCursorsInARow) {
  struct Case {
    const char* name;
    std::vector<bool> expiredPulls;  // per pull: answered 410, or served
    int expiries;
    std::optional<std::string> message;
    bool loopAlive;
  };
  // A served pull between expiries resets the count, so true, true, false, true, true ends at 2
  // with the loop alive. Three in a row set the message and end the loop.
  const std::vector<Case> cases = {
      {"two in a row recover", {true, true}, 2, std::nullopt, true},
      {"the third in a row gives up", {true, true, true}, 3, "cursor kept expiring after 3 attempts", false},
      {"a successful pull resets the count", {true, true, false, true, true}, 2, std::nullopt, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = started(0s);
    const auto listed = listings();
    int expiredCount = 0;
    for (bool expiredPull : k.expiredPulls) {
      if (expiredPull) service.scriptError("GET", "sync/changes", 410);
      expiredCount += expiredPull;
      nextCycle(*c);
    }
    EXPECT_EQ(c->consecutiveCursorExpiries(), k.expiries);
    EXPECT_EQ(c->lastError(), k.message);
    EXPECT_EQ(c->hasPollLoop(), k.loopAlive);
    // Every expiry but one that gives up wipes the mirror and lists again.
    EXPECT_EQ(listings() - listed, static_cast<std::size_t>(expiredCount - (k.loopAlive ? 0 : 1)));
    const int pulls = this->pulls();
    // One more minute of clock time shows whether pulls continue, which only a live loop does.
    clock->advance(1min);
    ASSERT_TRUE(settled(*c));
    EXPECT_EQ(this->pulls() > pulls, k.loopAlive);
    c->stop();
    db->wipe("q1");
    service.clearRequests();
  }
}

// After one 410 the tombstone is gone and x1 and a cursor are back, so the mirror was wiped and
// listed again. The draft, the unresolved conflict and the domain's username all survive.
TEST_F(SyncCoordinatorFailures, RecoveryFromAnExpiredCursorKeepsDraftsConflictsAndTheDomainRow) {
  auto c = started();
  TransferDraft draft;
  draft.id = "D1";
  draft.domainId = "q1";
  draft.source = "panel";
  draft.state = "staged";
  draft.createdAt = draft.updatedAt = iso8601(clock->wallNow());
  db->createDraft(draft);
  db->recordConflict(ConflictRecord{"c1", "q1", "x1", "version_race", {}, {}, {}, draft.createdAt, {}, {}}, false);
  db->rememberTombstone("q1", "old");

  service.scriptError("GET", "sync/changes", 410);
  c->poke();
  ASSERT_TRUE(settled(*c));

  EXPECT_EQ(c->consecutiveCursorExpiries(), 1);
  ASSERT_TRUE(db->activeDraft("q1"));
  EXPECT_EQ(db->activeDraft("q1")->id, "D1");
  EXPECT_EQ(db->unresolvedConflicts("q1").size(), 1u);
  EXPECT_EQ(db->domainUsername("q1"), "acme");
  EXPECT_FALSE(db->isTombstoned("q1", "old")) << "the mirror was wiped";
  EXPECT_TRUE(db->item("x1")) << "and listed again";
  EXPECT_TRUE(db->cursor("q1"));
}

TEST_F(SyncCoordinatorFailures, APullThatFailsAfterStoringPagesSignalsThemFirst) {
  auto c = started();
  // 501 files do not fit in the first page. The gate lets one page through, holds the second
  // request while it is scripted to fail, then opens.
  for (int i = 0; i < 501; ++i) service.addFile("q1", "w1", std::nullopt, "n" + std::to_string(i), "n" + std::to_string(i));
  auto gate = service.gate("GET", "sync/changes");
  c->poke();
  ASSERT_TRUE(gate->waitUntilHeld(1));
  gate->release(1);
  ASSERT_TRUE(gate->waitUntilArrived(2));
  service.scriptError("GET", "sync/changes", 500);
  gate->open();
  ASSERT_TRUE(settled(*c));

  // The second signal carries the 500 items the first page stored. The failure is counted only
  // after that, and lastSyncedAt stays unset.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes.back().appliedCount, 500);
  EXPECT_EQ(c->consecutiveGenericFailures(), 1) << "then the cause is judged";
  EXPECT_FALSE(c->lastSyncedAt());
}

}  // namespace
}  // namespace orvane::app
