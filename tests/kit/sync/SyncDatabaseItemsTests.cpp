/*
 * Tests item-level SyncDatabase behaviour: how upsert merges local columns, listings and their
 * sort order, deleting rows and subtrees together with their parked events, cursor and sync
 * anchor, tombstones, parked events, and wiping a domain. SyncDatabaseItems inherits
 * DatabaseFixture, so db and the clock now are members. Its count and rawWrite helpers run raw SQL
 * through the handle's read and write to seed or inspect rows the API does not expose.
 * SyncDatabaseWipe seeds one row per table for each of two domains in SetUp, and its tables list
 * drives both wipe tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/sync/SyncDatabase.h"
#include "tests/kit/sync/DatabaseFixture.h"

namespace orvane {
namespace {

using sqlite::Connection;

class SyncDatabaseItems : public ::testing::Test, protected test::DatabaseFixture {
 protected:
  template <class... Args>
  std::int64_t count(const std::string& sql, const Args&... args) {
    return db->read([&](Connection& c) {
      auto s = c.prepare(sql);
      s.bindAll(args...);
      s.step();
      return s.int64(0);
    });
  }

  template <class... Args>
  void rawWrite(const std::string& sql, const Args&... args) {
    // Runs one raw statement inside a write, for rows and triggers the API does not create.
    db->write([&](Connection& c) { c.run(sql, args...); });
  }

  std::vector<std::string> ids(const std::vector<SyncItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
  }

  std::int64_t itemCount() { return count("SELECT COUNT(*) FROM items"); }
  std::int64_t parkedCount() { return count("SELECT COUNT(*) FROM parked_events"); }

  // Moves the fixture clock that stamps times. Judging from the later checks, the clock starts at
  // 09:15:00, so advance(60) gives 09:16:00 and advance(5) gives 09:15:05.
  void advance(int seconds) { now += std::chrono::seconds(seconds); }
};

// ---- upsert ----

TEST_F(SyncDatabaseItems, ItemRoundTripsEveryColumn) {
  // The quote and SQL fragment in the id show that values are bound rather than spliced: the row
  // round-trips and the table survives.
  SyncItem full = test::makeItem("it's'; DROP TABLE items; --", "q1", "w1");
  full.mime = "text/plain";
  full.extension = "txt";
  full.activeVersionId = "v1";
  full.status = "ready";
  full.externalUrl = "https://example.invalid/x";
  full.thumbnailKey = "thumb";
  full.trashedAt = "2026-02-01T00:00:00Z";
  full.locallyPurged = true;
  full.baseVersionId = "v0";
  full.baseContentSha256 = "abc";
  full.conflictId = "c1";
  full.finderName = "finder name";
  // A fractional size checks that the value is stored as a real, not truncated to an integer.
  full.size = 12.5;
  db->upsert({full});

  // Whole-record equality needs every field to read back unchanged.
  EXPECT_EQ(db->item(full.id), full);
  EXPECT_EQ(db->item("missing"), std::nullopt);
}

TEST_F(SyncDatabaseItems, LocallyPurgedSurvivesOnlyWhileTrashed) {
  enum class Stored { none, purged, kept };
  struct Case {
    const char* name;
    Stored stored;
    bool trashed;
    bool callerPurged;
    bool expected;
  } cases[] = {
      {"restored clears a purge", Stored::purged, false, false, false},
      {"restored clears the caller's purge", Stored::kept, false, true, false},
      {"new untrashed item is never purged", Stored::none, false, true, false},
      {"purge kept while trashed", Stored::purged, true, false, true},
      {"trashed, new: caller's purge", Stored::none, true, true, true},
      {"trashed, new: caller's keep", Stored::none, true, false, false},
      {"trashed over kept row: caller's purge", Stored::kept, true, true, true},
      {"trashed over kept row: caller's keep", Stored::kept, true, false, false},
  };
  // Each case uses its own id (i0, i1, and so on), so the cases cannot affect one another.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "i" + std::to_string(n++);
    // When a row is stored first, it is always trashed, with a purge flag taken from Stored.
    if (c.stored != Stored::none) {
      SyncItem before = test::makeItem(id, "q1", "w1");
      before.trashedAt = "2026-02-01T00:00:00Z";
      before.locallyPurged = c.stored == Stored::purged;
      db->upsert({before});
      ASSERT_EQ(db->item(id)->locallyPurged, c.stored == Stored::purged);
    }
    SyncItem item = test::makeItem(id, "q1", "w1");
    // The rule the cases encode: an untrashed incoming item always clears the flag. A trashed one
    // keeps a stored purge even when the caller passes false, as in "purge kept while trashed";
    // otherwise the caller's value wins.
    if (c.trashed) item.trashedAt = "2026-02-02T00:00:00Z";
    item.locallyPurged = c.callerPurged;
    db->upsert({item});
    EXPECT_EQ(db->item(id)->locallyPurged, c.expected);
  }
}

TEST_F(SyncDatabaseItems, BaseAndConflictColumnsAreKeptUnlessNewOnesArrive) {
  SyncItem stored = test::makeItem("f1", "q1", "w1");
  stored.baseVersionId = "v1";
  stored.baseContentSha256 = "sha1";
  stored.conflictId = "c1";
  db->upsert({stored});

  SyncItem plain = test::makeItem("f1", "q1", "w1", "file", "renamed");
  // plain leaves the base and conflict fields empty, so the upsert must keep the stored ones while
  // still updating the name.
  db->upsert({plain});
  auto kept = db->item("f1");
  EXPECT_EQ(kept->name, "renamed");
  EXPECT_EQ(kept->baseVersionId, "v1");
  EXPECT_EQ(kept->baseContentSha256, "sha1");
  EXPECT_EQ(kept->conflictId, "c1");

  SyncItem fresh = plain;
  fresh.baseVersionId = "v2";
  fresh.baseContentSha256 = "sha2";
  fresh.conflictId = "c2";
  // Once new values are given, they replace the stored ones, and the whole row equals fresh.
  db->upsert({fresh});
  EXPECT_EQ(db->item("f1"), fresh);
}

TEST_F(SyncDatabaseItems, AnIdMovingToAnotherDomainKeepsItsLocalColumns) {
  SyncItem stored = test::makeItem("f1", "q1", "w1");
  stored.trashedAt = "2026-02-01T00:00:00Z";
  stored.locallyPurged = true;
  stored.baseVersionId = "v1";
  stored.conflictId = "c1";
  db->upsert({stored});

  SyncItem moved = test::makeItem("f1", "q2", "w9");
  moved.trashedAt = "2026-02-01T00:00:00Z";
  // moved is not purged and has no base or conflict values. Even so, the row keeps true, v1 and c1
  // while its domain becomes q2, and id stays the single key across domains.
  db->upsert({moved});

  auto row = db->item("f1");
  EXPECT_EQ(row->domainId, "q2");
  EXPECT_TRUE(row->locallyPurged);
  EXPECT_EQ(row->baseVersionId, "v1");
  EXPECT_EQ(row->conflictId, "c1");
  EXPECT_EQ(itemCount(), 1);
  EXPECT_TRUE(db->allItems("q1").empty());
}

TEST_F(SyncDatabaseItems, UpsertIsAllOrNothing) {
  db->upsert({test::makeItem("i1", "q1", "w1", "file", "before")});
  // The trigger aborts only the insert of i3, so the batch fails partway through.
  rawWrite(
      "CREATE TRIGGER refuse_i3 BEFORE INSERT ON items WHEN NEW.id = 'i3' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  // The batch would update i1, insert i2 and then fail on i3.
  EXPECT_THROW(db->upsert({test::makeItem("i1", "q1", "w1", "file", "after"), test::makeItem("i2", "q1", "w1"),
                           test::makeItem("i3", "q1", "w1")}),
               sqlite::SQLiteError);
  // i1 is still "before" and i2 is absent, so the whole batch ran as one transaction and was
  // rolled back.
  EXPECT_EQ(db->item("i1")->name, "before");
  EXPECT_EQ(db->item("i2"), std::nullopt);
  EXPECT_EQ(db->item("i3"), std::nullopt);

  // The handle stays usable after the rollback.
  rawWrite("DROP TRIGGER refuse_i3");
  // With the trigger gone, the same ids insert normally, giving three rows: i1, i2 and i3.
  db->upsert({test::makeItem("i2", "q1", "w1"), test::makeItem("i3", "q1", "w1")});
  EXPECT_EQ(itemCount(), 3);
}

// ---- reads ----

TEST_F(SyncDatabaseItems, ListingsFilterByDomainAndSortByServiceName) {
  // Sets a finder name that differs from the service name, so the sort key can be seen.
  auto named = [](std::string id, std::optional<std::string> parent, std::string entity, std::string name,
                  std::string finderName) {
    auto i = test::makeItem(std::move(id), "q1", std::move(parent), std::move(entity), std::move(name));
    i.finderName = std::move(finderName);
    return i;
  };
  auto trashed = named("f-trashed", "w1", "file", "c", "0");
  trashed.trashedAt = "2026-02-01T00:00:00Z";
  trashed.locallyPurged = true;
  db->upsert({
      named("w2", std::nullopt, "workspace", "b", "1"),
      named("w1", std::nullopt, "workspace", "B", "9"),  // binary order: upper case first
      named("f-a", "w1", "file", "a", "9"),
      named("d-z", "w1", "folder", "z", "0"),
      trashed,
      named("f-deep", "d-z", "file", "0", "0"),
      test::makeItem("other", "q2", "w1", "workspace", "A"),
  });

  // Direct children of w1 in q1, sorted by service name a, c, z. The trashed and purged item is
  // still listed, and f-deep, under d-z, is not a direct child.
  EXPECT_EQ(ids(db->children("w1", "q1")), (std::vector<std::string>{"f-a", "f-trashed", "d-z"}));
  EXPECT_EQ(ids(db->children("w1", "q2")), (std::vector<std::string>{"other"}));
  // Binary order puts "B" before "b", so w1 comes before w2.
  EXPECT_EQ(ids(db->workspaces("q1")), (std::vector<std::string>{"w1", "w2"}));
  // Every q1 item by service name: "0" (f-deep), "B", "a", "b", "c", "z".
  EXPECT_EQ(ids(db->allItems("q1")), (std::vector<std::string>{"f-deep", "w1", "f-a", "w2", "f-trashed", "d-z"}));
  EXPECT_TRUE(db->allItems("nobody").empty());
}

TEST_F(SyncDatabaseItems, ContainerIdsOmitFilesAndTrashedContainers) {
  auto trashedFolder = test::makeItem("d-trashed", "q1", "w1", "folder");
  trashedFolder.trashedAt = "2026-02-01T00:00:00Z";
  auto trashedWorkspace = test::makeItem("w-trashed", "q1", std::nullopt, "workspace");
  trashedWorkspace.trashedAt = "2026-02-01T00:00:00Z";
  db->upsert({test::makeItem("w1", "q1", std::nullopt, "workspace"), test::makeItem("d1", "q1", "w1", "folder"),
              test::makeItem("f1", "q1", "w1", "file"), trashedFolder, trashedWorkspace,
              test::makeItem("d-other", "q2", "w1", "folder")});

  // Only untrashed folders and workspaces of q1; files, trashed containers and the q2 folder are
  // left out. The result is sorted because its order is not part of the contract.
  auto containers = db->containerItemIds("q1");
  std::sort(containers.begin(), containers.end());
  EXPECT_EQ(containers, (std::vector<std::string>{"d1", "w1"}));
}

// ---- deletes ----

TEST_F(SyncDatabaseItems, DeleteItemsRemovesOnlyTheNamedRows) {
  db->upsert({test::makeItem("d1", "q1", "w1", "folder"), test::makeItem("f1", "q1", "d1"),
              test::makeItem("f2", "q1", "w1")});
  // An event parked while waiting for d1 as parent, used to show that deleteItems leaves parked
  // events alone.
  db->park("{}", "d1", "e1", "q1");

  // An empty list deletes nothing.
  db->deleteItems({});
  EXPECT_EQ(itemCount(), 3);

  // The unknown id is ignored. f1 survives although its parent d1 is gone, so there is no cascade,
  // and the event waiting for d1 stays.
  db->deleteItems({"d1", "f2", "not-stored"});
  EXPECT_EQ(ids(db->allItems("q1")), (std::vector<std::string>{"f1"}));
  EXPECT_EQ(parkedCount(), 1);
}

TEST_F(SyncDatabaseItems, DeleteSubtreeTakesEveryLevelAndItsParkedEvents) {
  db->upsert({
      test::makeItem("w1", "q1", std::nullopt, "workspace"),
      test::makeItem("d1", "q1", "w1", "folder"),
      test::makeItem("d2", "q1", "d1", "folder"),
      test::makeItem("f3", "q1", "d2"),
      test::makeItem("elsewhere", "q2", "d1"),  // the walk has no domain filter
      test::makeItem("w2", "q1", std::nullopt, "workspace"),
      test::makeItem("f-w2", "q1", "w2"),
  });
  // Parked events in each role: keyed by d2, waiting for d2, and waiting for w1 from another
  // domain. All three must go with the subtree, while "unrelated" under w2 stays.
  db->park("keyed by d2", "gone-parent", "d2", "q1");
  db->park("waits for d2", "d2", "new-child", "q1");
  db->park("waits for w1", "w1", "other-child", "q2");
  db->park("unrelated", "w2", "f-late", "q1");
  db->rememberTombstone("q1", "w1");
  db->setCursor("q1", "c1");

  // Removes w1, d1, d2 and f3, plus "elsewhere" in q2 because it sits under d1.
  db->deleteSubtree("w1");

  EXPECT_EQ(ids(db->allItems("q1")), (std::vector<std::string>{"f-w2", "w2"}));
  EXPECT_TRUE(db->allItems("q2").empty());
  // takeParked returns the surviving event and removes it, which is why the count afterwards is 0.
  EXPECT_EQ(db->takeParked("w2", "q1"), (std::vector<std::string>{"unrelated"}));
  EXPECT_EQ(parkedCount(), 0);
  // Tombstones and cursors are not part of the subtree and are left as they were.
  EXPECT_TRUE(db->isTombstoned("q1", "w1"));
  EXPECT_EQ(db->cursor("q1"), "c1");
}

TEST_F(SyncDatabaseItems, DeleteSubtreeEndsOnLoopingParents) {
  db->upsert({test::makeItem("a", "q1", "b", "folder"), test::makeItem("b", "q1", "a", "folder"),
              test::makeItem("self", "q1", "self", "folder"), test::makeItem("c", "q1", "self")});

  // a and b are each other's parent, and self is its own parent; both walks must end, and c under
  // self goes too.
  db->deleteSubtree("a");
  db->deleteSubtree("self");
  EXPECT_EQ(itemCount(), 0);
}

TEST_F(SyncDatabaseItems, DeleteSubtreeOfAnUnstoredRootStillClearsWhatWaitsForIt) {
  db->upsert({test::makeItem("child", "q1", "ghost")});
  db->park("waits for ghost", "ghost", "e1", "q1");
  db->park("the ghost itself", "elsewhere", "ghost", "q1");

  // ghost is not stored, yet its child and both events that name it, as parent or as entity, are
  // removed.
  db->deleteSubtree("ghost");
  EXPECT_EQ(itemCount(), 0);
  EXPECT_EQ(parkedCount(), 0);
}

TEST_F(SyncDatabaseItems, LargeDeletesSpanManyParameterChunks) {
  // Builds a root with 2,500 folders, each holding one file, so the id lists run far longer than
  // one chunk of bound parameters.
  constexpr int kWide = 2500;
  std::vector<SyncItem> items{test::makeItem("root", "q1", std::nullopt, "workspace")};
  std::vector<std::string> leaves;
  for (int i = 0; i < kWide; ++i) {
    const std::string folder = "d" + std::to_string(i);
    items.push_back(test::makeItem(folder, "q1", "root", "folder"));
    items.push_back(test::makeItem("f" + std::to_string(i), "q1", folder));
    leaves.push_back("f" + std::to_string(i));
  }
  items.push_back(test::makeItem("keep", "q1", std::nullopt, "workspace"));
  db->upsert(items);
  db->park("waits for the last folder", "d" + std::to_string(kWide - 1), "late", "q1");

  db->deleteItems(leaves);
  // Deleting the leaves leaves the root, 2,500 folders and keep: 1 + 2500 + 1 = 2502 rows.
  EXPECT_EQ(itemCount(), 1 + kWide + 1);

  db->deleteSubtree("root");
  EXPECT_EQ(ids(db->allItems("q1")), (std::vector<std::string>{"keep"}));
  // The event waiting for the last folder goes with the subtree.
  EXPECT_EQ(parkedCount(), 0);
}

// ---- cursor and sync anchor ----

TEST_F(SyncDatabaseItems, SyncAnchorFollowsCursorAndGeneration) {
  // With no cursor row, there is neither an anchor nor a cursor.
  EXPECT_EQ(db->syncAnchorValue("q1"), std::nullopt);
  EXPECT_EQ(db->cursor("q1"), std::nullopt);

  // Bumping the generation of a domain that has no cursor row creates no row.
  db->bumpContentGeneration("q1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cursors"), 0);

  db->setCursor("q1", "c81");
  // The anchor is the cursor, "#" and the generation, which starts at 0.
  EXPECT_EQ(db->syncAnchorValue("q1"), "c81#0");
  db->bumpContentGeneration("q1");
  db->bumpContentGeneration("q1");
  // Two bumps take the generation to 2.
  EXPECT_EQ(db->syncAnchorValue("q1"), "c81#2");

  advance(60);
  db->setCursor("q1", "c90");
  // A new cursor keeps generation 2, and bootstrapped_at moves to the advanced clock, 09:16:00.
  EXPECT_EQ(db->syncAnchorValue("q1"), "c90#2");
  EXPECT_EQ(db->cursor("q1"), "c90");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cursors WHERE bootstrapped_at = ?", std::string("2026-03-01T09:16:00Z")), 1);
  EXPECT_EQ(db->syncAnchorValue("q2"), std::nullopt);

  // wipe removes the cursor row, so a later cursor starts again at generation 0.
  db->wipe("q1");
  EXPECT_EQ(db->syncAnchorValue("q1"), std::nullopt);
  db->setCursor("q1", "c91");
  EXPECT_EQ(db->syncAnchorValue("q1"), "c91#0");
}

// ---- tombstones ----

TEST_F(SyncDatabaseItems, TombstonesArePerDomainAndRefreshed) {
  db->rememberTombstone("q1", "e1");
  db->rememberTombstone("q1", "e2");
  advance(5);
  // Remembering e1 again five seconds later refreshes its deleted_at to 09:15:05 instead of adding
  // a row.
  db->rememberTombstone("q1", "e1");

  EXPECT_TRUE(db->isTombstoned("q1", "e1"));
  EXPECT_FALSE(db->isTombstoned("q2", "e1"));
  auto tombstoned = db->tombstonedIds("q1");
  // Sorted because tombstonedIds promises no order.
  std::sort(tombstoned.begin(), tombstoned.end());
  EXPECT_EQ(tombstoned, (std::vector<std::string>{"e1", "e2"}));
  EXPECT_TRUE(db->tombstonedIds("q2").empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM tombstones WHERE entity_id = 'e1' AND deleted_at = ?",
                  std::string("2026-03-01T09:15:05Z")),
            1);
}

// ---- parked events ----

TEST_F(SyncDatabaseItems, ParkingAnEntityAgainReplacesItsEventAnywhere) {
  db->park("first", "p1", "x", "q1");
  // The same entity parked under another parent and domain replaces the first event, leaving one
  // row.
  db->park("second", "p2", "x", "q2");

  EXPECT_EQ(parkedCount(), 1);
  EXPECT_TRUE(db->takeParked("p1", "q1").empty());
  EXPECT_EQ(db->takeParked("p2", "q2"), (std::vector<std::string>{"second"}));
}

TEST_F(SyncDatabaseItems, TakeParkedReturnsThisDomainsEventsOldestFirstOnce) {
  db->park("m at :00", "p", "m", "q1");
  db->park("c at :00", "p", "c", "q1");
  db->park("other quivel", "p", "b", "q2");
  db->park("other parent", "p-other", "d", "q1");
  advance(1);
  db->park("a at :01", "p", "a", "q1");

  // Oldest first. The two events at :00 come back as c and then m, although m was parked first, so
  // equal times are not returned in parking order.
  EXPECT_EQ(db->takeParked("p", "q1"), (std::vector<std::string>{"c at :00", "m at :00", "a at :01"}));
  // A take removes what it returns, so a second take is empty.
  EXPECT_TRUE(db->takeParked("p", "q1").empty());
  EXPECT_EQ(db->takeParked("p", "q2"), (std::vector<std::string>{"other quivel"}));
  // Only "other parent", parked under p-other, is left.
  EXPECT_EQ(parkedCount(), 1);
}

// ---- wipe ----

class SyncDatabaseWipe : public SyncDatabaseItems {
 protected:
  void SetUp() override {
    // Seeds one row per table for both q1 and q2, through the API where the test uses one and raw
    // SQL elsewhere.
    for (const std::string q : {"q1", "q2"}) {
      db->upsert({test::makeItem("item-" + q, q, std::nullopt, "workspace")});
      db->setCursor(q, "c1");
      db->rememberTombstone(q, "gone-" + q);
      db->park("{}", "p", "parked-" + q, q);
      rawWrite("INSERT INTO op_resume (template_id, domain_id, kind, updated_at) VALUES (?, ?, 'single', 'now')",
               "t-" + q, q);
      db->recordFolderTwinWatch(FolderTwinWatch{"t-" + q, "twin-watch-" + q, q, "p", "n", "[]", "now"});
      rawWrite("INSERT INTO conflicts (id, domain_id, item_id, kind, created_at) VALUES (?, ?, 'i', 'edit', 'now')",
               "conflict-" + q, q);
      rawWrite("INSERT INTO local_write_backs (domain_id, entity_id, occurred_at) VALUES (?, 'e', 'now')", q);
      rawWrite(
          "INSERT INTO transfer_drafts (id, domain_id, source, state, created_at, updated_at) "
          "VALUES (?, ?, 'finder', 'draft', 'now', 'now')",
          "draft-" + q, q);
      // A draft item has no domain column; it belongs to a domain only through draft_id, which
      // points at that domain's draft.
      rawWrite("INSERT INTO transfer_draft_items (id, draft_id, kind, name, state) VALUES (?, ?, 'file', 'n', 'queued')",
               "draft-item-" + q, "draft-" + q);
      rawWrite("INSERT INTO domains (id, username, name) VALUES (?, 'u', 'n')", q);
    }
  }

  struct Table {
    const char* countSql;
    // Mirror tables must be emptied by wipeMirror; the other tables must survive it.
    bool mirror;  // part of the service's mirror, which a new listing rebuilds
  };
  // Each query counts one domain's rows through a single bound parameter. Draft items are counted
  // through their draft's domain.
  static constexpr Table tables[] = {
      {"SELECT COUNT(*) FROM items WHERE domain_id = ?", true},
      {"SELECT COUNT(*) FROM cursors WHERE domain_id = ?", true},
      {"SELECT COUNT(*) FROM tombstones WHERE domain_id = ?", true},
      {"SELECT COUNT(*) FROM parked_events WHERE domain_id = ?", true},
      {"SELECT COUNT(*) FROM op_resume WHERE domain_id = ?", false},
      {"SELECT COUNT(*) FROM folder_twin_watches WHERE domain_id = ?", false},
      {"SELECT COUNT(*) FROM conflicts WHERE domain_id = ?", false},
      {"SELECT COUNT(*) FROM local_write_backs WHERE domain_id = ?", false},
      {"SELECT COUNT(*) FROM transfer_draft_items WHERE draft_id IN "
       "(SELECT id FROM transfer_drafts WHERE domain_id = ?)",
       false},
      {"SELECT COUNT(*) FROM transfer_drafts WHERE domain_id = ?", false},
      {"SELECT COUNT(*) FROM domains WHERE id = ?", false},
  };
};

TEST_F(SyncDatabaseWipe, WipeRemovesOneDomainFromEveryTable) {
  db->wipe("q1");

  for (const Table& table : tables) {
    SCOPED_TRACE(table.countSql);
    // After wipe, every table has 0 rows for q1 and still 1 for q2.
    EXPECT_EQ(count(table.countSql, std::string("q1")), 0);
    EXPECT_EQ(count(table.countSql, std::string("q2")), 1);
  }
  // Counted directly, because once q1's draft is gone the subquery would report 0 even if its item
  // were left behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfer_draft_items"), 1);
}

TEST_F(SyncDatabaseWipe, WipeMirrorRemovesOnlyTheMirrorOfOneDomain) {
  db->wipeMirror("q1");

  for (const Table& table : tables) {
    SCOPED_TRACE(table.countSql);
    // Only the mirror tables lose q1's rows; q2 keeps its rows everywhere.
    EXPECT_EQ(count(table.countSql, std::string("q1")), table.mirror ? 0 : 1);
    EXPECT_EQ(count(table.countSql, std::string("q2")), 1);
  }
  EXPECT_EQ(db->cursor("q1"), std::nullopt);
  // The domain row, and with it the username, survives a mirror wipe.
  EXPECT_EQ(db->domainUsername("q1"), "u");
}

}  // namespace
}  // namespace orvane
