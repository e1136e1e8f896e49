/*
 * Covers SyncDatabase's conflict store. It records conflicts, optionally badging the item's
 * conflictId; lists open and unnotified conflicts per domain; marks them notified or settled;
 * resolves every open conflict of an item; deletes them; and writes base and active version
 * columns. The fixture seeds items f1 and f2 in q1, and times written by marking or resolving come
 * from its clock, f.now.
 */
#include "kit/sync/SyncDatabase.h"

#include <gtest/gtest.h>

#include <functional>

#include "DatabaseFixture.h"

namespace orvane {
namespace {

using sqlite::Connection;
using sqlite::SQLiteError;

using test::putItems;

// Reads the raw stored row, throwing if it is absent, so checks see what the table holds rather
// than what an accessor returns.
SyncItem storedItem(const SyncDatabase& db, const std::string& id) {
  return db.read([&](Connection& c) {
    auto s = c.prepare("SELECT * FROM items WHERE id = ?");
    s.bindAll(id);
    if (!s.step()) throw std::runtime_error("no item " + id);
    return sqlite::readRecord<SyncItem>(s);
  });
}

// Builds an open, unnotified version_race with remote version "v-remote" and no local version or
// detail.
ConflictRecord conflict(std::string id, std::string item, std::string createdAt, std::string domain = "q1") {
  return ConflictRecord{std::move(id), std::move(domain), std::move(item), std::string(ConflictRecord::versionRace),
                        std::nullopt, "v-remote", std::nullopt, std::move(createdAt), std::nullopt, std::nullopt};
}

std::vector<std::string> ids(const std::vector<ConflictRecord>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

struct SyncDatabaseConflictsTest : ::testing::Test {
  test::DatabaseFixture f;
  const SyncDatabase& db = *f.db;
  // Seeds f1 and f2 as plain items under workspace "ws" before each test.
  void SetUp() override { putItems(db, {test::makeItem("f1", "q1", "ws"), test::makeItem("f2", "q1", "ws")}); }
};

TEST_F(SyncDatabaseConflictsTest, OnlyABadgedRecordingMarksTheItem) {
  struct Case {
    std::string kind;
    bool setBadge;
    std::optional<std::string> expectedBadge;
  };
  // A badged version_race sets conflictId to "c1", while an unbadged restored_while_edited leaves
  // it unset; both are returned as the item's unresolved conflict.
  for (const Case& c : {Case{"version_race", true, "c1"}, Case{"restored_while_edited", false, std::nullopt}}) {
    SCOPED_TRACE(c.kind);
    // Re-storing f1 clears the previous case's badge.
    putItems(db, {test::makeItem("f1", "q1", "ws")});
    auto record = conflict("c1", "f1", "2026-03-01T09:00:00Z");
    record.kind = c.kind;
    db.recordConflict(record, c.setBadge);
    EXPECT_EQ(storedItem(db, "f1").conflictId, c.expectedBadge);
    EXPECT_EQ(db.unresolvedConflict("f1"), record);
  }
}

TEST_F(SyncDatabaseConflictsTest, RecordingAgainReplacesTheWholeRow) {
  auto first = conflict("c1", "f1", "2026-03-01T09:00:00Z");
  first.localVersionId = "v-local";
  first.notifiedAt = "2026-03-01T09:01:00Z";
  first.detail = std::string(ConflictRecord::settledDetail);
  // first carries notifiedAt, so it is not listed as unnotified; recording the same id again
  // replaces it whole, including that field.
  db.recordConflict(first, true);
  EXPECT_TRUE(db.unnotifiedConflicts("q1").empty());

  const auto second = conflict("c1", "f1", "2026-03-01T09:05:00Z");
  db.recordConflict(second, true);
  EXPECT_EQ(db.unresolvedConflicts("q1"), std::vector<ConflictRecord>{second});
  EXPECT_EQ(ids(db.unnotifiedConflicts("q1")), std::vector<std::string>{"c1"});
}

TEST_F(SyncDatabaseConflictsTest, ABadgeForAMissingItemStillStoresTheConflict) {
  // "gone" has no item row, so the badge has nothing to mark, but the conflict is still stored.
  EXPECT_NO_THROW(db.recordConflict(conflict("c9", "gone", "2026-03-01T09:00:00Z"), true));
  EXPECT_EQ(ids(db.unresolvedConflicts("q1")), std::vector<std::string>{"c9"});
  EXPECT_EQ(storedItem(db, "f1").conflictId, std::nullopt);
}

TEST_F(SyncDatabaseConflictsTest, ARestoreIsNotifiedButNeverOpen) {
  auto restored = conflict("restored-f1", "f1", "2026-03-01T09:00:00Z");
  restored.kind = std::string(ConflictRecord::restoredWhileEdited);
  // Resolved at creation, it is never listed as open, but it stays unnotified until marked.
  restored.resolvedAt = restored.createdAt;
  db.recordConflict(restored, false);

  EXPECT_TRUE(db.unresolvedConflicts("q1").empty());
  EXPECT_EQ(db.unresolvedConflict("f1"), std::nullopt);
  EXPECT_EQ(ids(db.unnotifiedConflicts("q1")), std::vector<std::string>{"restored-f1"});
  db.markConflictNotified("restored-f1");
  EXPECT_TRUE(db.unnotifiedConflicts("q1").empty());
}

TEST_F(SyncDatabaseConflictsTest, ListsAreOrderedByCreationAndKeptToTheirDomain) {
  db.recordConflict(conflict("mid", "f1", "2026-03-01T10:00:00Z"), false);
  db.recordConflict(conflict("old", "f2", "2026-03-01T09:00:00Z"), false);
  db.recordConflict(conflict("new", "f3", "2026-03-01T11:00:00Z"), false);
  db.recordConflict(conflict("other", "g1", "2026-03-01T10:30:00Z", "q2"), false);

  // Unresolved conflicts list newest first and unnotified ones oldest first; f3 and g1 have no
  // items yet still list.
  EXPECT_EQ(ids(db.unresolvedConflicts("q1")), (std::vector<std::string>{"new", "mid", "old"}));
  EXPECT_EQ(ids(db.unnotifiedConflicts("q1")), (std::vector<std::string>{"old", "mid", "new"}));
  EXPECT_EQ(ids(db.unresolvedConflicts("q2")), std::vector<std::string>{"other"});
  EXPECT_TRUE(db.unresolvedConflicts("q3").empty());
}

TEST_F(SyncDatabaseConflictsTest, MarkingOverwritesWhateverTheRowHeld) {
  auto resolved = conflict("c1", "f1", "2026-03-01T09:00:00Z");
  resolved.resolvedAt = "2026-03-01T09:10:00Z";
  db.recordConflict(resolved, false);

  db.markConflictNotified("c1");
  f.now += std::chrono::seconds(90);
  // The fixture clock evidently reads 09:15:00, so the second mark, 90 seconds later, overwrites
  // the first with 09:16:30.
  db.markConflictNotified("c1");
  db.markConflictSettled("c1");
  // Settling an unknown id neither throws nor touches c1.
  db.markConflictSettled("missing");

  const auto stored = db.read([](Connection& c) {
    auto s = c.prepare("SELECT * FROM conflicts WHERE id = 'c1'");
    s.step();
    return sqlite::readRecord<ConflictRecord>(s);
  });
  EXPECT_EQ(stored.notifiedAt, "2026-03-01T09:16:30Z");
  EXPECT_EQ(stored.detail, ConflictRecord::settledDetail);
  // Settling leaves resolvedAt as it was.
  EXPECT_EQ(stored.resolvedAt, "2026-03-01T09:10:00Z");
}

TEST_F(SyncDatabaseConflictsTest, ResolvingClosesEveryOpenConflictOfTheItemAndClearsTheBadge) {
  auto earlier = conflict("c0", "f1", "2026-03-01T08:00:00Z");
  earlier.resolvedAt = "2026-03-01T08:30:00Z";
  db.recordConflict(earlier, false);
  db.recordConflict(conflict("c1", "f1", "2026-03-01T09:00:00Z"), false);
  db.recordConflict(conflict("c2", "f1", "2026-03-01T09:05:00Z"), true);
  db.recordConflict(conflict("c3", "f2", "2026-03-01T09:06:00Z"), true);

  // Closes c1 and c2 at the clock time 09:15:00, keeps c0's earlier time, and leaves f2's c3 and
  // badge alone.
  db.resolveConflict("f1");

  EXPECT_EQ(db.unresolvedConflict("f1"), std::nullopt);
  EXPECT_EQ(ids(db.unresolvedConflicts("q1")), std::vector<std::string>{"c3"});
  EXPECT_EQ(storedItem(db, "f1").conflictId, std::nullopt);
  EXPECT_EQ(storedItem(db, "f2").conflictId, "c3");
  const auto resolvedTimes = db.read([](Connection& c) {
    std::vector<std::string> out;
    // Ordering by id yields c0, c1, c2.
    auto s = c.prepare("SELECT resolved_at FROM conflicts WHERE item_id = 'f1' ORDER BY id");
    while (s.step()) out.push_back(s.text(0));
    return out;
  });
  // An already resolved conflict keeps its time.
  EXPECT_EQ(resolvedTimes, (std::vector<std::string>{"2026-03-01T08:30:00Z", "2026-03-01T09:15:00Z",
                                                     "2026-03-01T09:15:00Z"}));
}

TEST_F(SyncDatabaseConflictsTest, ResolvingAnItemWithoutOpenConflictsStillClearsTheBadge) {
  putItems(db, {[] {
    auto item = test::makeItem("f1", "q1", "ws");
    // The badge names no conflict row, so only resolveConflict's badge clearing is tested.
    item.conflictId = "stale";
    return item;
  }()});
  db.resolveConflict("f1");
  EXPECT_EQ(storedItem(db, "f1").conflictId, std::nullopt);
}

TEST_F(SyncDatabaseConflictsTest, DeletingClearsTheBadgeOnlyWhileItNamesThatConflict) {
  struct Case {
    std::string name;
    std::string badgedConflict;  // recorded last, so it owns the badge
    std::optional<std::string> badgeAfterDelete;
  };
  for (const Case& c : {Case{"badge names the deleted conflict", "c1", std::nullopt},
                        Case{"badge moved to a newer conflict", "c2", "c2"}}) {
    SCOPED_TRACE(c.name);
    putItems(db, {test::makeItem("f1", "q1", "ws")});
    // The other conflict is recorded first, so the second recording's badge wins; with "c2" that
    // is c1 then c2, leaving c2 on the badge after c1 is deleted.
    db.recordConflict(conflict(c.badgedConflict == "c1" ? "c2" : "c1", "f1", "2026-03-01T09:00:00Z"), true);
    db.recordConflict(conflict(c.badgedConflict, "f1", "2026-03-01T09:01:00Z"), true);

    db.deleteConflict("c1");

    EXPECT_EQ(storedItem(db, "f1").conflictId, c.badgeAfterDelete);
    EXPECT_EQ(ids(db.unresolvedConflicts("q1")), std::vector<std::string>{"c2"});
    // Removing c2 lets the next case start with no conflicts.
    db.deleteConflict("c2");
  }
}

TEST_F(SyncDatabaseConflictsTest, DeletingAMissingConflictChangesNothing) {
  db.recordConflict(conflict("c1", "f1", "2026-03-01T09:00:00Z"), true);
  EXPECT_NO_THROW(db.deleteConflict("missing"));
  EXPECT_EQ(storedItem(db, "f1").conflictId, "c1");
  EXPECT_EQ(ids(db.unresolvedConflicts("q1")), std::vector<std::string>{"c1"});
}

TEST_F(SyncDatabaseConflictsTest, BaseAndActiveVersionWritesSetEveryNamedColumn) {
  using Optional = std::optional<std::string>;
  struct Case {
    std::string name;
    std::function<void()> write;
    Optional baseVersion, baseSha, activeVersion;
  };
  // recordBase sets both base columns, and an absent digest nulls the hash; clearBase nulls both;
  // setActiveVersion touches only the active version.
  const std::vector<Case> cases{
      {"both values", [&] { db.recordBase("f1", "v2", "ab12"); }, "v2", "ab12", "v1"},
      {"absent digest clears it", [&] { db.recordBase("f1", "v2", std::nullopt); }, "v2", std::nullopt, "v1"},
      {"clear", [&] { db.clearBase("f1"); }, std::nullopt, std::nullopt, "v1"},
      {"active version", [&] { db.setActiveVersion("f1", "v3"); }, "v0", "00ff", "v3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = test::makeItem("f1", "q1", "ws");
    item.activeVersionId = "v1";
    item.baseVersionId = "v0";
    item.baseContentSha256 = "00ff";
    putItems(db, {item});

    c.write();

    item.baseVersionId = c.baseVersion;
    item.baseContentSha256 = c.baseSha;
    item.activeVersionId = c.activeVersion;
    // Comparing the whole stored item shows no other column changed.
    EXPECT_EQ(storedItem(db, "f1"), item);
  }
  // Writes to an item that does not exist do not throw.
  EXPECT_NO_THROW(db.recordBase("missing", "v1", "ab"));
  EXPECT_NO_THROW(db.setActiveVersion("missing", "v1"));
}

TEST_F(SyncDatabaseConflictsTest, ARowWithoutItsIdFailsTheRead) {
  // A row with a NULL id is written directly; reading it fails with a decoding SQLiteError, both
  // in the list and in the single lookup.
  db.write([](Connection& c) {
    c.run("INSERT INTO conflicts (id, domain_id, item_id, kind, created_at) "
          "VALUES (NULL, 'q1', 'f1', 'version_race', '2026-03-01T09:00:00Z')");
  });
  try {
    db.unresolvedConflicts("q1");
    FAIL();
  } catch (const SQLiteError& e) {
    EXPECT_EQ(e.kind, SQLiteError::Kind::decoding);
  }
  EXPECT_THROW(db.unresolvedConflict("f1"), SQLiteError);
}

}  // namespace
}  // namespace orvane
