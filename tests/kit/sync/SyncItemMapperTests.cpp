/*
 * Tests how SyncItemMapper::item turns file, folder and workspace records into sync items. The
 * cases cover how the shown finderName is built from name, extension and file type, which id
 * becomes the parent, and which timestamp stands for the remote update. They also check that the
 * domain comes from the caller rather than from the record. A last test checks that SyncItem
 * equality compares every field, including size, the purge flag and the name.
 */
#include "kit/sync/SyncItemMapper.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Builds a file record with fixed ids and times; quivelId differs from the domain passed to the
// mapper, so the tests can tell which one is used.
FileDTO file(std::string name, std::optional<std::string> extension, std::string fileType = "regular") {
  FileDTO f;
  f.id = "f1";
  f.fileType = std::move(fileType);
  f.name = std::move(name);
  f.extension = std::move(extension);
  f.mime = "application/octet-stream";
  f.size = 0;
  f.status = "ready";
  f.quivelId = "other-quivel";
  f.workspaceId = "w1";
  f.createdAt = "2026-01-01T00:00:00Z";
  return f;
}

TEST(SyncItemMapper, FinderNamesOfFiles) {
  struct Case {
    std::string name;
    std::optional<std::string> extension;
    std::string fileType;
    // The extension is appended unless the name already ends in it, ignoring case, and an empty or
    // absent extension adds nothing. Only the lowercase types canvas and link get their own
    // suffix, which is added whatever the name or extension, so Link and Canvas fall back to the
    // regular rule.
    std::string finderName;
  } cases[] = {
      {"report.PDF", "pdf", "regular", "report.PDF"},
      {"Report", "Pdf", "regular", "Report.Pdf"},
      {"archive.tar", "gz", "regular", "archive.tar.gz"},
      {"notes", std::nullopt, "regular", "notes"},
      {"notes", "", "regular", "notes"},
      {".pdf", "pdf", "regular", ".pdf"},
      {"\xC4\xB0STANBUL.jpg", "JPG", "regular", "\xC4\xB0STANBUL.jpg"},
      {"Plan", "pdf", "canvas", "Plan.ocanvas"},
      {"Plan.ocanvas", std::nullopt, "canvas", "Plan.ocanvas.ocanvas"},
      {"Site", std::nullopt, "link", "Site.olink"},
      {"Site", "url", "Link", "Site.url"},
      {"Plan", std::nullopt, "Canvas", "Plan"},
      {"a/b:c", "txt", "regular", "a/b:c.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.fileType);
    auto item = SyncItemMapper::item(file(c.name, c.extension, c.fileType), "q1");
    EXPECT_EQ(item.finderName, c.finderName);
    // The stored name stays as given; only finderName is adjusted.
    EXPECT_EQ(item.name, c.name);
  }
}

TEST(SyncItemMapper, ParentsTimesAndLocalFields) {
  auto f = file("a", "txt");
  // With updatedAt absent, the remote update time falls back to createdAt, as the checks below
  // show.
  f.updatedAt.reset();
  f.trashedAt = "2026-02-01T00:00:00Z";
  f.activeVersionId = "v3";
  auto fi = SyncItemMapper::item(f, "q1");
  EXPECT_EQ(fi.domainId, "q1");  // the caller's domain, not the record's quivel
  EXPECT_EQ(fi.parentId, "w1");
  EXPECT_EQ(fi.entity, "file");
  EXPECT_EQ(fi.remoteUpdatedAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(fi.trashedAt, f.trashedAt);
  EXPECT_EQ(fi.size, 0.0);
  EXPECT_EQ(fi.activeVersionId, "v3");
  // Fields that only the local side sets start out empty or false.
  EXPECT_FALSE(fi.locallyPurged || fi.baseVersionId || fi.baseContentSha256 || fi.conflictId);
  f.folderId = "d1";
  f.updatedAt = "2026-03-01T00:00:00Z";
  EXPECT_EQ(SyncItemMapper::item(f, "q1").parentId, "d1");
  EXPECT_EQ(SyncItemMapper::item(f, "q1").remoteUpdatedAt, "2026-03-01T00:00:00Z");

  FolderDTO d{"d1", "Specs", "q", "w1", std::nullopt, "red", 0, "2026-02-01T00:00:00Z", "u", "c", "u2"};
  auto di = SyncItemMapper::item(d, "q1");
  EXPECT_EQ(di.parentId, "w1");
  EXPECT_EQ(di.trashedAt, d.trashedAt);
  EXPECT_EQ(di.finderName, "Specs");
  EXPECT_FALSE(di.size.has_value());
  d.parentId = "d0";
  EXPECT_EQ(SyncItemMapper::item(d, "q1").parentId, "d0");

  WorkspaceDTO w{"w1", "Design", "", "q", std::nullopt, std::nullopt, 0, false, true, true, "u", "c", "u2"};
  auto wi = SyncItemMapper::item(w, "q1");
  EXPECT_FALSE(wi.parentId.has_value());
  EXPECT_FALSE(wi.trashedAt.has_value());
  EXPECT_EQ(wi.entity, "workspace");
  EXPECT_EQ(wi.remoteUpdatedAt, "u2");
}

TEST(SyncItem, EqualityCoversEveryField) {
  auto base = SyncItemMapper::item(file("a", "txt"), "q1");
  auto purged = base;
  purged.locallyPurged = true;
  EXPECT_NE(base, purged);
  auto noSize = base;
  noSize.size.reset();
  EXPECT_NE(base, noSize);
  auto nan = base;
  nan.size = std::nan("");
  // A NaN size makes an item unequal even to itself, so sizes compare as plain doubles.
  EXPECT_NE(nan, nan);
  auto decomposed = base;
  base.name = "caf\xC3\xA9";
  decomposed.name = "cafe\xCC\x81";
  // These names have different bytes yet compare equal, so name equality is not a plain byte
  // comparison.
  EXPECT_EQ(base, decomposed);
}

}  // namespace
}  // namespace orvane
