/*
 * Checks how OrvaneItem turns a mirror row into the properties the file provider system reads, and
 * the fixed properties of RootItem. A table of rows built with row and with covers workspaces,
 * folders, files, canvas and link items; each is wrapped with the display name "Shown" and the
 * shared web origin and compared field by field. Canvas and link sizes come from
 * PlaceholderContent::make, so the expectations follow the placeholder bytes.
 */
#include "fileprovider/OrvaneItem.h"

#include <gtest/gtest.h>

#include "kit/sync/PlaceholderContent.h"
#include "tests/fileprovider/ExtensionFixture.h"

namespace orvane::extension {
namespace {

namespace fp = fileprovider;
using test::row;

// Shared by every item and by placeholderSize, so expected sizes are computed from the same origin
// the items use.
const auto web = std::make_shared<const url::URL>(*url::URL::parse("https://orvane.example"));

// Takes the row by value, so the change applies to a copy; linkWithoutAddress, for example, leaves
// link intact.
SyncItem with(SyncItem item, void (*change)(SyncItem&)) {
  change(item);
  return item;
}

// Canvas and link items report their placeholder file's size, not the service's.
std::optional<double> placeholderSize(const SyncItem& item) {
  auto payload = PlaceholderContent::make(item, *web);
  // When no placeholder can be made, the expected size is none.
  if (!payload) return std::nullopt;
  return static_cast<double>(payload->size());
}

std::string text(const fp::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(OrvaneItem, Properties) {
  const SyncItem canvas = with(row("c1", "w1"), [](SyncItem& s) {
    s.fileType = "canvas";
    s.size = 999;
    s.activeVersionId = "v7";
  });
  const SyncItem link = with(row("l1", "w1"), [](SyncItem& s) {
    s.fileType = "link";
    s.externalUrl = "https://example.com/a";
    s.activeVersionId = "v1";
  });
  struct Case {
    const char* name;
    SyncItem row;
    std::string parent;
    std::string type;
    std::optional<double> size;
    std::string contentVersion;
    std::uint64_t capabilities;
  };
  const std::string root(fp::rootContainer), trash(fp::trashContainer);
  const SyncItem linkWithoutAddress = with(link, [](SyncItem& s) { s.externalUrl.reset(); });
  // A workspace sits at the root whatever its stored parent; a trashed row reports the trash
  // container, and a row without a parent the root. Without an active version the content version
  // is "meta"; a link's content version is its address, or "meta" without one. The canvas keeps v7
  // and reports its placeholder size instead of 999. A png extension gives image/png, and the
  // unknown kind "board" keeps its pdf type.
  const Case cases[] = {
      {"workspace with a parent still sits at the root", row("w1", "elsewhere", "workspace"), root, "inode/directory",
       std::nullopt, "meta", 3},
      {"trashed folder", with(row("d1", "w1", "folder"), [](SyncItem& s) { s.trashedAt = "t"; }), trash,
       "inode/directory", std::nullopt, "meta", 63},
      {"restored folder", row("d1", "w1", "folder"), "w1", "inode/directory", std::nullopt, "meta", 63},
      {"file without parent", row("f0", std::nullopt), root, "application/octet-stream", std::nullopt, "meta", 63},
      {"regular file with size and version",
       with(row("f1", "d1"), [](SyncItem& s) {
         s.size = 12;
         s.activeVersionId = "v3";
       }),
       "d1", "application/octet-stream", 12, "v3", 63},
      {"png", with(row("f2", "d1"), [](SyncItem& s) { s.extension = "png"; }), "d1", "image/png", std::nullopt,
       "meta", 63},
      {"file type absent", with(row("f3", "d1"), [](SyncItem& s) { s.fileType.reset(); }), "d1", "application/octet-stream",
       std::nullopt, "meta", 63},
      {"other service kind keeps its extension's type",
       with(row("f4", "d1"), [](SyncItem& s) {
         s.fileType = "board";
         s.extension = "pdf";
       }),
       "d1", "application/pdf", std::nullopt, "meta", 61},
      {"canvas", canvas, "w1", "app.orvane.canvas",
       placeholderSize(canvas), "v7", 61},
      {"link", link, "w1", "app.orvane.link", placeholderSize(link), "https://example.com/a",
       61},
      {"link without address", linkWithoutAddress, "w1", "app.orvane.link", placeholderSize(linkWithoutAddress),
       "meta", 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OrvaneItem item(c.row, "Shown", web);
    EXPECT_EQ(item.itemIdentifier(), c.row.id);
    EXPECT_EQ(item.parentItemIdentifier(), c.parent);
    EXPECT_EQ(item.filename(), "Shown");
    ASSERT_TRUE(item.contentType());
    EXPECT_EQ(item.contentType()->identifier(), c.type);
    EXPECT_EQ(item.documentSize(), c.size);
    EXPECT_EQ(text(item.itemVersion().contentVersion), c.contentVersion);
    // The metadata version is always the row's remoteUpdatedAt.
    EXPECT_EQ(text(item.itemVersion().metadataVersion), c.row.remoteUpdatedAt);
    EXPECT_EQ(item.capabilities().rawValue, c.capabilities);
    EXPECT_EQ(item.contentPolicy(), fp::ContentPolicy::downloadLazily);
    EXPECT_EQ(item.decorations(), std::nullopt);
  }
}

TEST(OrvaneItem, ConflictDecorationComesAndGoesWithTheConflict) {
  SyncItem file = row("f1", "d1");
  file.conflictId = "conflict-1";
  // The decoration is present only while conflictId is set.
  EXPECT_EQ(OrvaneItem(file, "a", web).decorations(),
            std::vector<std::string>{"app.orvane.desktop.fileprovider.conflict"});
  file.conflictId.reset();
  EXPECT_EQ(OrvaneItem(file, "a", web).decorations(), std::nullopt);
}

TEST(RootItem, Properties) {
  const RootItem root("q1");
  EXPECT_EQ(root.itemIdentifier(), fp::rootContainer);
  EXPECT_EQ(root.parentItemIdentifier(), fp::rootContainer);
  // The root's filename is the domain identifier given to its constructor, and its version is
  // fixed at "root" for both parts.
  EXPECT_EQ(root.filename(), "q1");
  EXPECT_EQ(root.contentType(), fp::ContentType::folder());
  EXPECT_EQ(root.capabilities().rawValue, 1u);
  EXPECT_EQ(root.itemVersion(), (fp::ItemVersion{fp::bytesOf("root"), fp::bytesOf("root")}));
}

}  // namespace
}  // namespace orvane::extension
