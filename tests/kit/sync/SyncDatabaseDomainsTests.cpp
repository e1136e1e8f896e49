/*
 * Tests the domain-level parts of SyncDatabase: domain name upserts, the walk from an item up to
 * its workspace, the local write-back ledger (record, drain, recent check, prune) and the local
 * purge flag on trashed items. Each test gets a fresh database from DatabaseFixture through
 * SyncDatabaseDomainsTest. It seeds rows through the public API or putItems, then checks results
 * through the accessors and through raw SELECTs in the storedItems and writeBackRows helpers.
 * Those helpers order rows by key, so their output can be compared with literal vectors.
 */
#include "kit/sync/SyncDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "DatabaseFixture.h"

namespace orvane {
namespace {

using sqlite::Connection;

using test::putItems;

// Reads every items row inside db.read, ordered by id, so the result can be compared with an
// expected vector in a fixed order. SELECT * depends on readRecord mapping columns in table order,
// which the handle tests tie to the record's field order.
std::vector<SyncItem> storedItems(const SyncDatabase& db) {
  return db.read([](Connection& c) {
    std::vector<SyncItem> out;
    auto s = c.prepare("SELECT * FROM items ORDER BY id");
    while (s.step()) out.push_back(sqlite::readRecord<SyncItem>(s));
    return out;
  });
}

// Ordered by domain and then by entity, so all q1 rows come before q2 rows; the drain test's
// expected vector and its front() lookup depend on this order.
std::vector<LocalWriteBackRow> writeBackRows(const SyncDatabase& db) {
  return db.read([](Connection& c) {
    std::vector<LocalWriteBackRow> out;
    auto s = c.prepare("SELECT * FROM local_write_backs ORDER BY domain_id, entity_id");
    while (s.step()) out.push_back(sqlite::readRecord<LocalWriteBackRow>(s));
    return out;
  });
}

// Builds a file under "ws" whose service name and finder name can differ, so a listing shows which
// of the two it sorts by; setting trashedAt is what these tests treat as trashed.
SyncItem trashed(std::string id, std::string domain, std::string name, std::string finderName) {
  auto item = test::makeItem(std::move(id), std::move(domain), "ws", "file", std::move(name));
  item.finderName = std::move(finderName);
  item.trashedAt = "2026-02-01T00:00:00Z";
  return item;
}

// f is declared before db, so the fixture is built before the reference binds to *f.db; swapping
// the two members would bind db to a database that does not exist yet.
struct SyncDatabaseDomainsTest : ::testing::Test {
  test::DatabaseFixture f;
  const SyncDatabase& db = *f.db;
};

// A second upsert for q1 must replace both names rather than add a row, and an unknown id gives
// nullopt from both accessors.
TEST_F(SyncDatabaseDomainsTest, UpsertingADomainTwiceKeepsTheSecondNames) {
  db.upsertDomain("q1", "acme", "Acme");
  db.upsertDomain("q1", "acme-co", "Acme & Co");
  db.upsertDomain("q2", "other", "Other");

  EXPECT_EQ(db.domainUsername("q1"), "acme-co");
  EXPECT_EQ(db.domainDisplay("q1"), (DomainDisplay{"acme-co", "Acme & Co"}));
  EXPECT_EQ(db.domainUsername("q3"), std::nullopt);
  EXPECT_EQ(db.domainDisplay("q3"), std::nullopt);
  // Counting raw rows shows the second upsert updated the row in place instead of leaving two rows
  // for q1.
  const auto rows = test::scalar(db, "SELECT COUNT(*) FROM domains WHERE id = 'q1'");
  EXPECT_EQ(rows, 1);
}

// The walk climbs parent links until it finds an item of entity "workspace", and it must stop on
// cycles and broken links.
TEST_F(SyncDatabaseDomainsTest, WorkspaceAncestorFollowsParentsUntilAWorkspace) {
  putItems(db, {
                   test::makeItem("ws", "q1", std::nullopt, "workspace"),
                   test::makeItem("folder", "q1", "ws", "folder"),
                   test::makeItem("deep", "q1", "folder"),
                   // A workspace ends the walk even when it names a parent.
                   test::makeItem("ws2", "q1", "deep", "workspace"),
                   test::makeItem("inWs2", "q1", "ws2"),
                   test::makeItem("rootless", "q1", std::nullopt, "folder"),
                   test::makeItem("underRootless", "q1", "rootless"),
                   test::makeItem("self", "q1", "self", "folder"),
                   test::makeItem("loopA", "q1", "loopB", "folder"),
                   test::makeItem("loopB", "q1", "loopA", "folder"),
                   test::makeItem("intoLoop", "q1", "loopA"),
                   test::makeItem("dangling", "q1", "missing"),
               });
  // A workspace answers with its own id ("ws"); inWs2 stops at ws2 although ws2 has a parent. A
  // chain that ends at a parentless folder, loops (self, loopA/loopB, intoLoop), points at an
  // unstored parent (dangling) or starts from an unstored id (missing) gives nullopt.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"ws", "ws"},
      {"folder", "ws"},
      {"deep", "ws"},
      {"inWs2", "ws2"},
      {"underRootless", std::nullopt},
      {"self", std::nullopt},
      {"loopA", std::nullopt},
      {"intoLoop", std::nullopt},
      {"dangling", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& [id, expected] : cases) {
    // The streamed id labels a failure with the case that produced it.
    EXPECT_EQ(db.workspaceAncestorId(id), expected) << id;
  }
}

TEST_F(SyncDatabaseDomainsTest, ADrainCountsPendingRowsOfItsDomainOnce) {
  db.recordLocalWriteBack("q1", "a", "2026-03-01T09:00:00Z");
  db.recordLocalWriteBack("q1", "b", "2026-03-01T09:01:00Z");
  db.recordLocalWriteBack("q2", "c", "2026-03-01T09:02:00Z");

  // The first drain counts a and b (2) and stamps them with the drain time. The second drain finds
  // no unstamped q1 rows and returns 0, and an unknown domain also returns 0.
  EXPECT_EQ(db.drainPendingLocalWriteBackCount("q1", "2026-03-01T09:10:00Z"), 2);
  EXPECT_EQ(db.drainPendingLocalWriteBackCount("q1", "2026-03-01T09:11:00Z"), 0);
  EXPECT_EQ(db.drainPendingLocalWriteBackCount("q3", "2026-03-01T09:11:00Z"), 0);
  // The q2 row still has no drain stamp, because a drain only touches its own domain.
  EXPECT_EQ(writeBackRows(db), (std::vector<LocalWriteBackRow>{
                                   {"q1", "a", "2026-03-01T09:00:00Z", "2026-03-01T09:10:00Z"},
                                   {"q1", "b", "2026-03-01T09:01:00Z", "2026-03-01T09:10:00Z"},
                                   {"q2", "c", "2026-03-01T09:02:00Z", std::nullopt},
                               }));

  // A new write-back of a counted item is reported again.
  db.recordLocalWriteBack("q1", "a", "2026-03-01T09:12:00Z");
  // Recording a again moves its time to 09:12 and clears the stamp, so the next drain counts it
  // once (1) and stamps it 09:13.
  EXPECT_EQ(db.drainPendingLocalWriteBackCount("q1", "2026-03-01T09:13:00Z"), 1);
  EXPECT_EQ(writeBackRows(db).front(),
            (LocalWriteBackRow{"q1", "a", "2026-03-01T09:12:00Z", "2026-03-01T09:13:00Z"}));
}

// wasRecentlyWrittenBackLocally is checked per domain against a cutoff, with one case on the
// cutoff and one just before it.
TEST_F(SyncDatabaseDomainsTest, RecentWriteBacksCountFromTheCutoffInclusive) {
  db.recordLocalWriteBack("q1", "at", "2026-03-01T09:13:00Z");
  db.recordLocalWriteBack("q1", "before", "2026-03-01T09:12:59Z");
  db.recordLocalWriteBack("q1", "counted", "2026-03-01T09:14:00Z");
  // Draining before the check shows that a row already counted still counts as recent.
  db.drainPendingLocalWriteBackCount("q1", "2026-03-01T09:14:30Z");
  db.recordLocalWriteBack("q2", "elsewhere", "2026-03-01T09:14:00Z");

  const std::string cutoff = "2026-03-01T09:13:00Z";
  // "at" equals the cutoff and counts, while "before" is one second earlier and does not.
  // "elsewhere" belongs to q2 and "never" has no row, so both are false.
  const std::vector<std::pair<std::string, bool>> cases{
      {"at", true}, {"before", false}, {"counted", true}, {"elsewhere", false}, {"never", false}};
  for (const auto& [entity, expected] : cases) {
    EXPECT_EQ(db.wasRecentlyWrittenBackLocally(entity, "q1", cutoff), expected) << entity;
  }
}

TEST_F(SyncDatabaseDomainsTest, PruningKeepsRowsAtTheLimitAndOtherDomains) {
  db.recordLocalWriteBack("q1", "old", "2026-03-01T09:12:59Z");
  db.recordLocalWriteBack("q1", "oldCounted", "2026-03-01T09:00:00Z");
  db.drainPendingLocalWriteBackCount("q1", "2026-03-01T09:13:30Z");
  db.recordLocalWriteBack("q1", "atLimit", "2026-03-01T09:13:00Z");
  db.recordLocalWriteBack("q2", "oldElsewhere", "2026-03-01T09:00:00Z");

  // The cutoff is 09:13:00. old (09:12:59) and the drained oldCounted go, so the drain stamp plays
  // no part. atLimit, exactly at the cutoff, stays. q2's older row stays because the prune is per
  // domain.
  db.pruneExpiredLocalWriteBacks("q1", "2026-03-01T09:13:00Z");

  std::vector<std::string> left;
  for (const auto& row : writeBackRows(db)) left.push_back(row.entityId);
  // The remaining rows come back in the helper's domain-then-entity order.
  EXPECT_EQ(left, (std::vector<std::string>{"atLimit", "oldElsewhere"}));
}

TEST_F(SyncDatabaseDomainsTest, OnlyATrashedItemCanBePurgedLocally) {
  const auto live = test::makeItem("live", "q1", "ws");
  const auto inTrash = trashed("gone", "q1", "gone", "gone");
  putItems(db, {live, inTrash});

  // Marking an untrashed item and an unstored id must not throw and changes neither row; only the
  // trashed "gone" is flagged.
  db.markLocallyPurged("live");
  db.markLocallyPurged("missing");
  db.markLocallyPurged("gone");

  auto purged = inTrash;
  purged.locallyPurged = true;
  // storedItems orders by id, so "gone" comes before "live".
  EXPECT_EQ(storedItems(db), (std::vector<SyncItem>{purged, live}));
  EXPECT_EQ(db.locallyPurgedIds("q1"), std::vector<std::string>{"gone"});
  // A purged item no longer appears in the trash listing.
  EXPECT_TRUE(db.trashedItems("q1").empty());
}

TEST_F(SyncDatabaseDomainsTest, TrashIsSortedByServiceNameAndLeavesOutPurgedItems) {
  putItems(db, {
                   trashed("t1", "q1", "b", "a"),
                   trashed("t2", "q1", "a", "z"),
                   trashed("t3", "q1", "c", "c"),
                   trashed("purged", "q1", "0", "0"),
                   trashed("elsewhere", "q2", "0", "0"),
                   test::makeItem("live", "q1", "ws", "file", "1"),
               });
  // Purges one trashed q1 item so the test can show that trashedItems leaves it out.
  db.markLocallyPurged("purged");

  std::vector<std::string> order;
  for (const auto& item : db.trashedItems("q1")) order.push_back(item.id);
  // The order t2, t1, t3 follows the service names a, b, c, not the finder names z, a, c. The
  // purged item, the q2 item and the untrashed item are all left out.
  EXPECT_EQ(order, (std::vector<std::string>{"t2", "t1", "t3"}));
  EXPECT_EQ(db.locallyPurgedIds("q1"), std::vector<std::string>{"purged"});
  // locallyPurgedIds is scoped to its domain: the q2 item was never purged, so q2 is empty.
  EXPECT_TRUE(db.locallyPurgedIds("q2").empty());
}

}  // namespace
}  // namespace orvane
