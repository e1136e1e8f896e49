/*
 * Checks the extension's item lookup and content fetch against the local mirror database alone.
 * Each test builds an ExtensionFixture, seeds rows through openDatabase before calling start, then
 * drives the test host for domain "q1" and inspects the reply's error, item and progress. The
 * identifier test walks a table of live, trashed, locally purged and unknown rows plus the special
 * containers. The fetch tests cover canvas and link placeholders, whose bytes are built locally,
 * and a row that does not exist; every test ends by checking that the service received no request.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kit/sync/PlaceholderContent.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/log/Log.h"
#include "tests/fileprovider/ExtensionExpectations.h"
#include "tests/fileprovider/ExtensionFixture.h"

namespace orvane::test {
namespace {

namespace fp = fileprovider;

TEST(Lookup, ItemsByIdentifier) {
  ExtensionFixture f;
  auto db = f.openDatabase();
  SyncItem file = row("f1", "w1", "file", "report");
  file.finderName = "report.pdf";
  SyncItem inTrash = row("t1", "w1");
  inTrash.trashedAt = "2026-02-01T00:00:00Z";
  SyncItem purgedOnly = row("p1", "w1");
  SyncItem gone = row("g1", "w1");
  gone.trashedAt = "2026-02-01T00:00:00Z";
  db->upsert({file, inTrash, purgedOnly, gone});
  // Purging alone does not hide a row: p1 still resolves with its parent w1, while g1, trashed as
  // well as purged, is reported as noSuchItem.
  db->markLocallyPurged("p1");
  db->markLocallyPurged("g1");
  f.start();

  struct Case {
    std::string identifier;
    std::optional<std::string> filename;  // none: noSuchItem
    std::string parent;
  };
  // A trashed row reports the trash container as its parent instead of its stored parent w1. Rows
  // without a finderName ("t1", "p1") are expected to show their identifier as filename. The
  // working set and trash container identifiers have no row, so both are noSuchItem.
  const Case cases[] = {
      {"f1", "report.pdf", "w1"},
      {"t1", "t1", std::string(fp::trashContainer)},
      {"p1", "p1", "w1"},
      {"g1", std::nullopt, ""},
      {"unknown", std::nullopt, ""},
      {std::string(fp::workingSet), std::nullopt, ""},
      {std::string(fp::trashContainer), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    auto reply = f.host.item("q1", c.identifier);
    // Progress is asserted in every case, error replies included.
    ASSERT_TRUE(reply.progress);
    if (!c.filename) {
      EXPECT_EQ(fp::errorIdentity(reply.error), noSuchItem);
      EXPECT_EQ(reply.item, nullptr);
      continue;
    }
    EXPECT_EQ(reply.error, nullptr);
    ASSERT_TRUE(reply.item);
    EXPECT_EQ(reply.item->itemIdentifier(), c.identifier);
    EXPECT_EQ(reply.item->filename(), *c.filename);
    EXPECT_EQ(reply.item->parentItemIdentifier(), c.parent);
  }
  EXPECT_TRUE(f.service.requests().empty());
}

TEST(Lookup, PlaceholdersNeverReachTheService) {
  ExtensionFixture f;
  auto db = f.openDatabase();
  SyncItem canvas = row("c1", "w1", "file", "Board");
  canvas.fileType = "canvas";
  canvas.finderName = "Board.ocanvas";
  SyncItem link = row("l1", "w1", "file", "Site");
  link.fileType = "link";
  link.externalUrl = "https://example.com/page";
  link.finderName = "Site.olink";
  db->upsert({row("w1", std::nullopt, "workspace"), canvas, link});
  db->upsertDomain("q1", "acme", "Acme");
  f.start();

  // Canvas and link rows have no content to download; the expected bytes come from
  // PlaceholderContent::make applied to the stored row and the service's named web origin, and the
  // reply must match them byte for byte.
  for (const auto& placeholder : {canvas, link}) {
    SCOPED_TRACE(placeholder.id);
    auto reply = f.host.fetchContents("q1", placeholder.id);
    ASSERT_EQ(reply.error, nullptr);
    ASSERT_TRUE(reply.contents && reply.item);
    const auto expected = PlaceholderContent::make(*db->item(placeholder.id), namedWebOrigin(f.service));
    ASSERT_TRUE(expected);
    EXPECT_EQ(contents(*reply.contents), *expected);
    EXPECT_EQ(reply.item->filename(), placeholder.finderName);
    // The reported size is the placeholder's byte count, not a size stored on the row.
    EXPECT_EQ(reply.item->documentSize(), static_cast<double>(expected->size()));
    // A placeholder reply leaves its progress indeterminate: total -1 with nothing completed.
    EXPECT_EQ(reply.progress->totalUnitCount(), -1);
    EXPECT_EQ(reply.progress->completedUnitCount(), 0);
  }
  EXPECT_TRUE(f.service.requests().empty());
  f.host.verify();
}

TEST(Lookup, FetchOfAnUnknownRowIsNoSuchItem) {
  ExtensionFixture f;
  f.openDatabase();
  f.start();
  // The capture starts before the fetch so both lines logged during it are recorded: the entry
  // line and the miss on the local row.
  log::ScopedCapture capture;
  auto reply = f.host.fetchContents("q1", "missing");
  EXPECT_EQ(fp::errorIdentity(reply.error), noSuchItem);
  EXPECT_FALSE(reply.contents);
  EXPECT_TRUE(loggedLine(capture.sink(), "fetchContents item=missing domain=q1"));
  EXPECT_TRUE(loggedLine(capture.sink(), "fetchContents no local row item=missing"));
  EXPECT_TRUE(f.service.requests().empty());
}

}  // namespace
}  // namespace orvane::test
