/*
 * Tests the extension's enumeration through the host: each test seeds the mirror database, starts
 * the host, then asks for container listings, change sets against an anchor, or the current
 * anchor. Seeding comes before start in each test, and the fixture's database stays open so rows,
 * cursors and tombstones can be changed between calls. Checks cover names in order, batch sizes,
 * page counts, errors and log lines. Anchors read as the domain cursor followed by "#0", for
 * example "c1#0".
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fileprovider/ErrorDomain.h"
#include "platform/log/Log.h"
#include "tests/fileprovider/ExtensionExpectations.h"
#include "tests/fileprovider/ExtensionFixture.h"

namespace orvane::test {
namespace {

namespace fp = fileprovider;

// Keeps the host's order, so each comparison checks the sequence as well as the names.
std::vector<std::string> names(const std::vector<fp::ItemPtr>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item->filename());
  return out;
}

struct EnumerationFixture : ExtensionFixture {
  // Two workspaces of one name, a trashed one, a folder, files whose names differ in a number,
  // two trashed files of one name from different folders, and one purged from the trash.
  void seed() {
    // Takes the row by value and returns the trashed copy; the differing creation times keep the
    // same-named trashed rows apart.
    auto trashed = [](SyncItem s, std::string createdAt) {
      s.trashedAt = "2026-02-01T00:00:00Z";
      s.createdAt = std::move(createdAt);
      return s;
    };
    // The two "Design" workspaces show in the root as "Design" and "Design (2)" rather than under
    // one name.
    SyncItem older = row("w1", std::nullopt, "workspace", "Design");
    SyncItem newer = row("w2", std::nullopt, "workspace", "Design");
    newer.createdAt = "2026-01-05T00:00:00Z";
    db->upsert({older, newer, trashed(row("w3", std::nullopt, "workspace", "Old"), "2026-01-01T00:00:00Z"),
                row("d1", "w1", "folder", "Docs"), row("f10", "w1", "file", "v10.txt"),
                row("f9", "w1", "file", "v9.txt"), trashed(row("t1", "w1", "file", "Alpha.txt"), "2026-01-01T00:00:00Z"),
                trashed(row("t2", "d1", "file", "Alpha.txt"), "2026-01-02T00:00:00Z"),
                trashed(row("p1", "d1", "file", "p.txt"), "2026-01-01T00:00:00Z")});
    // The purged row is left out of the trash and the working set, yet its tombstone is still
    // reported as deleted exactly once.
    db->markLocallyPurged("p1");
    // Listings need this cursor; the no-cursor test shows each container then failing as
    // serverUnreachable.
    db->setCursor(domain, "c1");
  }

  std::shared_ptr<SyncDatabase> db = openDatabase();
};

TEST(Enumeration, Listings) {
  EnumerationFixture f;
  f.seed();
  f.start();
  struct Case {
    std::string container;
    std::vector<std::string> names;
  };
  // "v9.txt" before "v10.txt" shows that numbers in names sort by value. "d1" is empty because
  // both of its rows are trashed. An unknown container lists nothing and raises no error.
  const Case cases[] = {
      {std::string(fp::rootContainer), {"Design", "Design (2)"}},
      {"w1", {"Docs", "v9.txt", "v10.txt"}},
      {std::string(fp::trashContainer), {"Alpha (2).txt", "Alpha.txt", "Old"}},
      {std::string(fp::workingSet),
       {"Alpha (2).txt", "Alpha.txt", "Design", "Design (2)", "Docs", "Old", "v9.txt", "v10.txt"}},
      {"d1", {}},
      {"no-such-folder", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.container);
    auto listing = f.host.enumerateItems("q1", c.container);
    EXPECT_EQ(listing.error, nullptr);
    EXPECT_EQ(names(listing.items), c.names);
    EXPECT_EQ(listing.pages, 1u);
  }
  // Trashed rows show in the trash, whatever folder they came from.
  auto trash = f.host.enumerateItems("q1", std::string(fp::trashContainer));
  for (const auto& item : trash.items) EXPECT_EQ(item->parentItemIdentifier(), fp::trashContainer);
}

TEST(Enumeration, BatchesOfAtMost500AndOnePage) {
  EnumerationFixture f;
  f.seed();
  std::vector<SyncItem> rows;
  // 1001 children of "d1" come back in batches of 500, 500 and 1, all in one page.
  for (int i = 0; i < 1001; ++i) rows.push_back(row("big-" + std::to_string(i), "d1"));
  f.db->upsert(rows);
  f.start();
  log::ScopedCapture capture;

  auto big = f.host.enumerateItems("q1", "d1");
  EXPECT_EQ(big.error, nullptr);
  EXPECT_EQ(big.batchSizes, (std::vector<std::size_t>{500, 500, 1}));
  EXPECT_EQ(big.pages, 1u);
  EXPECT_TRUE(loggedLine(capture.sink(), "[OrvaneEnumerator] enumerateItems START container=d1 hasCursor=1"));
  EXPECT_TRUE(loggedLine(capture.sink(), "[OrvaneEnumerator] enumerateItems DONE container=d1 items=1001"));

  // Listing a file gives no batch at all, yet still one page and a DONE line with items=0.
  auto empty = f.host.enumerateItems("q1", "f9");
  EXPECT_EQ(empty.error, nullptr);
  EXPECT_TRUE(empty.batchSizes.empty());
  EXPECT_EQ(empty.pages, 1u);
  EXPECT_TRUE(loggedLine(capture.sink(), "[OrvaneEnumerator] enumerateItems DONE container=f9 items=0"));

  // After the generation bump the old anchor "c1#0" is stale, so all 1001 children of "d1" return
  // as updates, again at most 500 per batch.
  f.db->bumpContentGeneration("q1");
  auto changes = f.host.enumerateChanges("q1", "d1", fp::bytesOf("c1#0"));
  std::vector<std::size_t> updateBatches;
  for (const auto& batch : changes.batches) {
    if (batch.kind == fp::host::ChangeBatch::Kind::updated) updateBatches.push_back(batch.size);
  }
  EXPECT_EQ(updateBatches, (std::vector<std::size_t>{500, 500, 1}));
}

TEST(Enumeration, WithoutCursorEveryContainerIsServerUnreachable) {
  EnumerationFixture f;
  // No cursor is set, so listings and changes fail as serverUnreachable and the current anchor is
  // empty bytes.
  f.db->upsert({row("w1", std::nullopt, "workspace", "Design")});
  f.start();
  log::ScopedCapture capture;
  for (auto container : {fp::rootContainer, fp::workingSet, fp::trashContainer, std::string_view("w1")}) {
    SCOPED_TRACE(container);
    const std::string id(container);
    auto listing = f.host.enumerateItems("q1", id);
    EXPECT_EQ(fp::errorIdentity(listing.error), serverUnreachable);
    EXPECT_TRUE(listing.items.empty());
    EXPECT_TRUE(loggedLine(capture.sink(),
                       "[OrvaneEnumerator] enumerateItems FAIL container=" + id + " error=serverUnreachable (no cursor)"));
    EXPECT_EQ(fp::errorIdentity(f.host.enumerateChanges("q1", id, {}).error), serverUnreachable);
    auto anchor = f.host.currentSyncAnchor("q1", id);
    EXPECT_EQ(anchor.anchor, fp::Bytes{});
  }
}

TEST(Enumeration, ChangesAgainstTheAnchor) {
  EnumerationFixture f;
  f.seed();
  // Tombstones go in out of order, and one belongs to another domain. The change set lists only
  // this domain's ids, sorted.
  f.db->rememberTombstone("q1", "gone-2");
  f.db->rememberTombstone("q1", "p1");  // purged here and deleted there: reported once
  f.db->rememberTombstone("q1", "gone-1");
  f.db->rememberTombstone("other", "not-ours");
  f.start();

  auto anchor = f.host.currentSyncAnchor("q1", "w1");
  ASSERT_TRUE(anchor.anchor);
  EXPECT_EQ(text(*anchor.anchor), "c1#0");

  log::ScopedCapture capture;
  // An anchor equal to the current one yields no batches, returns that anchor unchanged, and logs
  // nothing.
  auto same = f.host.enumerateChanges("q1", "w1", *anchor.anchor);
  EXPECT_EQ(same.error, nullptr);
  EXPECT_TRUE(same.batches.empty());
  EXPECT_EQ(same.anchor, anchor.anchor);
  EXPECT_TRUE(capture.sink().messages().empty());

  // Moving the cursor to "c2" makes "c1#0" stale. The reply is the tombstones plus the live
  // children of "w1" as updates, with the new anchor "c2#0".
  f.db->setCursor("q1", "c2");
  auto moved = f.host.enumerateChanges("q1", "w1", *anchor.anchor);
  EXPECT_EQ(moved.error, nullptr);
  EXPECT_EQ(moved.deleted, (std::vector<std::string>{"gone-1", "gone-2", "p1"}));
  EXPECT_EQ(names(moved.updated), (std::vector<std::string>{"Docs", "v9.txt", "v10.txt"}));
  ASSERT_TRUE(moved.anchor);
  EXPECT_EQ(text(*moved.anchor), "c2#0");
  EXPECT_TRUE(loggedLine(capture.sink(), "[OrvaneEnumerator] enumerateChanges DELTA container=w1 anchor=c2#0"));

  // An anchor the system got before any cursor existed never matches.
  auto fromEmpty = f.host.enumerateChanges("q1", std::string(fp::rootContainer), {});
  // An empty anchor matches no cursor, so the root's whole contents return as updates.
  EXPECT_EQ(names(fromEmpty.updated), (std::vector<std::string>{"Design", "Design (2)"}));
}

}  // namespace
}  // namespace orvane::test
