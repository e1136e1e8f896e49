/*
 * Exercises FeedIngestor, which applies a page of feed events to the sync database for domain
 * "q1". It reports how many events were applied, parked, dropped and failed, the applied ids in
 * order, and the parent ids whose listings changed. An event whose parent is not yet stored is
 * parked and replayed right after that parent applies. Events that are stale by updated_at, or
 * that belong to tombstoned entities, are dropped. Tests build pages with FeedEvents.h on a
 * DatabaseFixture whose database and clock persist across the applies of one test, and they read
 * the sync anchor as "cursor#n" to see whether a page bumped it.
 */
#include "kit/sync/FeedIngestor.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "DatabaseFixture.h"
#include "FeedEvents.h"

namespace orvane {
namespace {

using namespace test;
using Strings = std::vector<std::string>;

// Ascending updated_at values; an event no newer than the stored one is treated as stale.
constexpr const char* T1 = "2026-01-01T00:00:01.000Z";
constexpr const char* T2 = "2026-01-01T00:00:02.000Z";
constexpr const char* T3 = "2026-01-01T00:00:03.000Z";

struct Ingest : DatabaseFixture {
  // The DatabaseFixture base is constructed before this member, so *db is valid here.
  FeedIngestor ingestor{*db, "q1"};
  IngestSummary apply(const std::vector<SyncFeedEventDTO>& events) { return ingestor.apply(events); }
  // "(none)" stands in for an unset anchor so it compares as a plain string.
  std::string anchor() { return db->syncAnchorValue("q1").value_or("(none)"); }
};

// In the parking case, f1 parks on the unknown d1 and is replayed as soon as d1 applies, giving
// applied order w1, d1, f1 (3 applied, 1 parked) and changed parents ROOT, w1, d1.
TEST(FeedIngestor, AppliesParksReplaysAndDropsInOnePage) {
  struct Case {
    std::string what;
    std::vector<SyncFeedEventDTO> events;
    std::int64_t applied, parked, dropped;
    Strings appliedIds;
    std::set<std::string> changedParents;
  } cases[] = {
      {"empty page", {}, 0, 0, 0, {}, {}},
      {"child before its folder is replayed right after it",
       {workspaceEvent("w1", T1), fileEvent("f1", "w1", "d1", T1), folderEvent("d1", "w1", std::nullopt, T1)},
       3, 1, 0, {"w1", "d1", "f1"}, {"ROOT", "w1", "d1"}},
      {"same event twice: the second is stale",
       {workspaceEvent("w1", T1), fileEvent("f1", "w1", std::nullopt, T2), fileEvent("f1", "w1", std::nullopt, T2)},
       2, 0, 1, {"w1", "f1"}, {"ROOT", "w1"}},
      {"older after newer is stale",
       {workspaceEvent("w1", T1), fileEvent("f1", "w1", std::nullopt, T3), fileEvent("f1", "w1", std::nullopt, T2)},
       2, 0, 1, {"w1", "f1"}, {"ROOT", "w1"}},
      {"two parkings of one entity replay only the later",
       {fileEvent("f1", "w1", "d1", T1), fileEvent("f1", "w1", "d1", T2), workspaceEvent("w1", T1),
        folderEvent("d1", "w1", std::nullopt, T1)},
       3, 2, 0, {"w1", "d1", "f1"}, {"ROOT", "w1", "d1"}},
      {"unknown entity and missing payload are dropped",
       {feedEvent("board", "b1", "updated", json::Value::object()), feedEvent("file", "f9", "updated", std::nullopt)},
       0, 0, 2, {}, {}},
      {"a workspace never parks", {workspaceEvent("w9", T1)}, 1, 0, 0, {"w9"}, {"ROOT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture per case keeps rows, parked events and anchors from leaking between cases.
    Ingest f;
    // With cursor "c1" stored, a page that applies anything moves the anchor to "c1#1", while an
    // empty or all-dropped page leaves "c1#0".
    f.db->setCursor("q1", "c1");
    const IngestSummary s = f.apply(c.events);
    EXPECT_EQ(s.appliedCount, c.applied);
    EXPECT_EQ(s.parkedCount, c.parked);
    EXPECT_EQ(s.droppedCount, c.dropped);
    EXPECT_EQ(s.failedCount, 0);
    EXPECT_EQ(s.appliedEntityIds, c.appliedIds);
    EXPECT_EQ(s.changedParentIds, c.changedParents);
    EXPECT_EQ(f.anchor(), c.applied > 0 ? "c1#1" : "c1#0");
  }
}

// Runs body on a thread with a small stack, where replaying by recursion would overflow.
void onSmallStack(const std::function<void()>& body) {
  // 512 KiB leaves room for ordinary calls but not for thousands of nested replay frames.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // pthread passes a void*, so constness is cast away; run only calls through it as const, and
  // body outlives the thread because it is joined before returning.
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(FeedIngestor, ADeepChainOfParkedDescendantsReplaysDepthFirstWithoutRecursion) {
  auto db = SyncDatabase::inMemory();
  // Events come deepest first: d5000 parks on d4999, and so on down to d1, which parks on the
  // unknown w1, so all 5000 folders park.
  constexpr int kDepth = 5000;
  std::vector<SyncFeedEventDTO> events;
  for (int i = kDepth; i >= 1; --i) {
    events.push_back(folderEvent("d" + std::to_string(i), "w1",
                                 i == 1 ? std::nullopt : std::optional("d" + std::to_string(i - 1)), T1));
  }
  // Only now does w1 arrive; it applies and the chain replays d1, d2, …, d5000, for 5001 applied.
  events.push_back(workspaceEvent("w1", T1));
  IngestSummary s;
  // If the replay recursed per level, it would overflow this small stack.
  onSmallStack([&] { s = FeedIngestor(*db, "q1").apply(events); });
  EXPECT_EQ(s.parkedCount, kDepth);
  EXPECT_EQ(s.appliedCount, kDepth + 1);
  EXPECT_EQ(s.failedCount, 0);
  // Index 0 holds w1, so d1 replaying next shows the chain starts at the top.
  EXPECT_EQ(s.appliedEntityIds[1], "d1");
  EXPECT_EQ(s.appliedEntityIds.back(), "d" + std::to_string(kDepth));
  EXPECT_TRUE(db->item("d" + std::to_string(kDepth)).has_value());
}

TEST(FeedIngestor, DeletionsTombstoneAndReportKnownParents) {
  Ingest f;
  f.db->setCursor("q1", "c1");
  f.apply({workspaceEvent("w1", T1), folderEvent("d1", "w1", std::nullopt, T1), fileEvent("f1", "w1", "d1", T1),
           fileEvent("f2", "w1", std::nullopt, T1)});
  // Deleting d1 reports its parent w1, while deleting the unknown "ghost" reports no parent but
  // still tombstones the id.
  const IngestSummary s = f.apply({deletedEvent("folder", "d1"), deletedEvent("file", "ghost")});
  EXPECT_EQ(s.changedParentIds, (std::set<std::string>{"w1"}));
  // Deletions count as none of applied, dropped or parked.
  EXPECT_EQ(s.appliedCount + s.droppedCount + s.parkedCount, 0);
  EXPECT_EQ(f.anchor(), "c1#1");                  // deletions alone do not bump
  EXPECT_TRUE(f.db->item("f1").has_value());      // a folder delete removes that one row
  EXPECT_TRUE(f.db->isTombstoned("q1", "ghost"));

  // A tombstoned entity's later events are dropped; a second deletion is processed again.
  const IngestSummary again = f.apply({fileEvent("ghost", "w1", std::nullopt, T3), deletedEvent("file", "f2")});
  // The ghost update is the one drop, while f2's deletion reports its parent w1.
  EXPECT_EQ(again.droppedCount, 1);
  EXPECT_EQ(again.changedParentIds, (std::set<std::string>{"w1"}));

  // A workspace's listing hangs off ROOT, so deleting one reports ROOT.
  const IngestSummary workspace = f.apply({deletedEvent("workspace", "w1")});
  EXPECT_EQ(workspace.changedParentIds, (std::set<std::string>{"ROOT"}));
  // f1 lost its folder earlier, so the walk from w1 no longer reaches it.
  ASSERT_EQ(f.db->allItems("q1").size(), 1u);
  // f1 is the one row that the walk from w1 no longer reaches, so it is the one left.
  EXPECT_EQ(f.db->allItems("q1")[0].id, "f1");
}

TEST(FeedIngestor, AMoveReportsBothParents) {
  Ingest f;
  f.apply({workspaceEvent("w1", T1), folderEvent("a", "w1", std::nullopt, T1), folderEvent("b", "w1", std::nullopt, T1),
           fileEvent("f1", "w1", "a", T1)});
  // f1 moves from folder a to folder b, so both listings change; w1 is not reported, since f1's
  // parent is a folder.
  const IngestSummary s = f.apply({fileEvent("f1", "w1", "b", T2)});
  EXPECT_EQ(s.changedParentIds, (std::set<std::string>{"a", "b"}));
}

TEST(FeedIngestor, SettlesConflictsAsTheActiveVersionMoves) {
  struct Case {
    std::string what;
    std::vector<std::string> activeVersions;  // one event each, in order
    std::optional<std::string> detail;        // of the conflict afterwards
    bool resolved;
  } cases[] = {
      {"remote version becomes active", {"R"}, "remote_settled", false},
      {"then the local version", {"R", "L"}, "remote_settled", true},
      {"local before remote settles nothing", {"L"}, std::nullopt, false},
      {"a third version resolves at once", {"X"}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ingest f;
    f.apply({workspaceEvent("w1", T1), fileEvent("f1", "w1", std::nullopt, T1, "V0")});
    // A version_race conflict between local "L" and remote "R" on f1; passing true also badges f1
    // with the conflict id.
    f.db->recordConflict(ConflictRecord{"c-1", "q1", "f1", "version_race", "L", "R", std::nullopt, "t", std::nullopt,
                                        std::nullopt},
                         true);
    // Each event's updated_at starts at second :10 and counts up, so every event is newer than T1
    // and none is stale.
    int second = 10;
    for (const auto& v : c.activeVersions) {
      // Trace of {"R", "L"}: R becoming active sets detail "remote_settled" and leaves the
      // conflict open, then L resolves it.
      f.apply({fileEvent("f1", "w1", std::nullopt, "2026-01-01T00:00:" + std::to_string(second++) + ".000Z", v)});
    }
    const auto conflicts = f.db->unnotifiedConflicts("q1");
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].detail, c.detail);
    EXPECT_EQ(conflicts[0].resolvedAt.has_value(), c.resolved);
    // The item keeps its badge exactly while the conflict stays unresolved.
    EXPECT_EQ(f.db->item("f1")->conflictId.has_value(), !c.resolved);
  }
}

TEST(FeedIngestor, ChildrenOfAFailedReplayFollowWhenTheSamePageComesAgain) {
  Ingest f;
  // f2 waits longer than f1, so it replays first whatever their ids.
  f.apply({fileEvent("f2", "w1", "d1", T1)});
  // f1 is parked one second after f2, and replay follows parking time rather than id.
  f.now += std::chrono::seconds(1);
  f.apply({fileEvent("f1", "w1", "d1", T1)});
  // Make the replayed writes fail: an item write under d1 aborts.
  f.db->write([](sqlite::Connection& c) {
    c.execute("CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.parent_id = 'd1' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  const std::vector<SyncFeedEventDTO> page{workspaceEvent("w1", T1), folderEvent("d1", "w1", std::nullopt, T1)};
  const IngestSummary failed = f.apply(page);
  // Both children wait under d1, yet the test expects one failure for their replay.
  EXPECT_EQ(failed.failedCount, 1);
  EXPECT_EQ(failed.appliedEntityIds, (Strings{"w1", "d1"}));  // the folder's own write stays
  EXPECT_FALSE(f.db->item("f2").has_value());

  f.now += std::chrono::minutes(5);
  f.db->write([](sqlite::Connection& c) { c.execute("DROP TRIGGER refuse"); });
  // The same page again: the folder is stale now, and its children follow all the same, in the
  // order in which they were first parked.
  const IngestSummary retry = f.apply(page);
  // The retried page has the same updated_at as the stored w1 and d1, so both are dropped as stale
  // (2), yet the children still parked under d1 replay in parking order and report d1.
  EXPECT_EQ(retry.failedCount, 0);
  EXPECT_EQ(retry.droppedCount, 2);
  EXPECT_EQ(retry.appliedEntityIds, (Strings{"f2", "f1"}));
  EXPECT_EQ(retry.changedParentIds, (std::set<std::string>{"d1"}));
  EXPECT_TRUE(f.db->item("f1").has_value());
  EXPECT_TRUE(f.db->item("f2").has_value());
}

TEST(FeedIngestor, APageWhoseCommitFailsUnderAFullDiskKeepsNothingAndComesBackWhole) {
  Ingest f;
  f.db->setCursor("q1", "c1");
  f.apply({workspaceEvent("w1", T1), folderEvent("d1", "w1", std::nullopt, T1)});
  std::vector<SyncFeedEventDTO> page;
  // 400 new file rows need more database pages than the frozen file allows.
  for (int i = 1; i <= 400; ++i) page.push_back(fileEvent("f" + std::to_string(i), "w1", "d1", T2));
  // Last, a change that needs no new page, so it would fit after the rollback.
  page.push_back(folderEvent("d1", "w1", std::nullopt, T3));
  // The file may not grow, so SQLite runs out of pages part-way and rolls the page back.
  auto setFileLimit = [&](const std::string& pages) {
    f.db->write([&](sqlite::Connection& c) { c.execute("PRAGMA max_page_count = " + pages); });
  };
  // Capping max_page_count at the current page count stops the file from growing.
  setFileLimit(std::to_string(test::scalar(*f.db, "PRAGMA page_count")));

  const IngestSummary full = f.apply(page);
  // Every event of the page counts as failed because the whole page's transaction is rolled back.
  EXPECT_EQ(full.failedCount, static_cast<std::int64_t>(page.size()));
  EXPECT_EQ(full.appliedCount + full.parkedCount + full.droppedCount, 0);
  EXPECT_TRUE(full.changedParentIds.empty());
  EXPECT_EQ(test::scalar(*f.db, "SELECT COUNT(*) FROM items"), 2);  // nothing of the page, before or after
  // d1 still holds T1, so even the last update, which needed no new page, was undone with the
  // rest.
  EXPECT_EQ(f.db->item("d1")->remoteUpdatedAt, T1);
  EXPECT_EQ(f.anchor(), "c1#1");

  setFileLimit("1073741823");
  const IngestSummary retry = f.apply(page);
  EXPECT_EQ(retry.failedCount, 0);
  EXPECT_EQ(retry.appliedCount, static_cast<std::int64_t>(page.size()));
  // d1's own update changes w1's listing, and the 400 new files change d1's.
  EXPECT_EQ(retry.changedParentIds, (std::set<std::string>{"w1", "d1"}));
  // The anchor moves once, from "c1#1" to "c1#2", only for the page that commits.
  EXPECT_EQ(f.anchor(), "c1#2");
}

TEST(FeedIngestor, ParkedTextsThatNoLongerDecodeAreDropped) {
  Ingest f;
  // A parked text under d1 for q1 that is not valid JSON; it is replayed when d1 applies.
  f.db->park("{not json", "d1", "x1", "q1");
  const IngestSummary s = f.apply({workspaceEvent("w1", T1), folderEvent("d1", "w1", std::nullopt, T1)});
  // The undecodable parked text counts as dropped, while w1 and d1 apply, and nothing stays parked
  // under d1 afterwards.
  EXPECT_EQ(s.droppedCount, 1);
  EXPECT_EQ(s.appliedCount, 2);
  EXPECT_TRUE(f.db->takeParked("d1", "q1").empty());
}

}  // namespace
}  // namespace orvane
