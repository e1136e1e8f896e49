/*
 * Verifies PlaceholderContent::make, which renders the small JSON body stored for canvas and link
 * files. The body has sorted keys, escaped slashes and "v":1, and it is built only from the id,
 * domain, type, and either the web page URL or the external URL. Items of other kinds, and ids
 * unusable as a URL path segment, yield no body.
 */
#include "kit/sync/PlaceholderContent.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

SyncItem placeholder(std::string fileType, std::string id = "f1") {
  SyncItem s;
  s.id = std::move(id);
  s.domainId = "q1";
  s.entity = "file";
  s.fileType = std::move(fileType);
  s.name = "Plan";
  s.finderName = "Plan.ocanvas";
  s.createdAt = "t";
  s.remoteUpdatedAt = "t";
  return s;
}

// Canvas bodies point at this base's /site/<id> path with the id percent-encoded, so "a b" becomes
// "a%20b".
const url::URL kWeb = *url::URL::parse("https://web.example");

TEST(PlaceholderContent, ExactBytes) {
  EXPECT_EQ(PlaceholderContent::make(placeholder("canvas"), kWeb),
            R"({"fileId":"f1","quivelId":"q1","type":"canvas","url":"https:\/\/web.example\/site\/f1","v":1})");
  EXPECT_EQ(PlaceholderContent::make(placeholder("canvas", "a b"), kWeb),
            R"({"fileId":"a b","quivelId":"q1","type":"canvas","url":"https:\/\/web.example\/site\/a%20b","v":1})");

  auto link = placeholder("link");
  // A link without an external URL gets "externalUrl":"" and no "url" key.
  EXPECT_EQ(PlaceholderContent::make(link, kWeb),
            R"({"externalUrl":"","fileId":"f1","quivelId":"q1","type":"link","v":1})");
  link.externalUrl = "https://example.com/a?b=\"c\"\n";
  EXPECT_EQ(PlaceholderContent::make(link, kWeb),
            R"({"externalUrl":"https:\/\/example.com\/a?b=\"c\"\n","fileId":"f1","quivelId":"q1","type":"link","v":1})");
}

TEST(PlaceholderContent, OnlyCanvasAndLinkFilesGetOne) {
  auto folder = placeholder("canvas");
  folder.entity = "folder";
  auto noType = placeholder("canvas");
  noType.fileType.reset();
  // The "Canvas" case fails because the type match is case-sensitive.
  for (const auto& item : {folder, noType, placeholder("regular"), placeholder("Canvas")}) {
    EXPECT_FALSE(PlaceholderContent::make(item, kWeb).has_value());
  }
  // An id ending in a lone UTF-8 lead byte is rejected, as are "." and "..".
  EXPECT_FALSE(PlaceholderContent::make(placeholder("canvas", "bad\xC3"), kWeb).has_value());
  EXPECT_FALSE(PlaceholderContent::make(placeholder("canvas", "."), kWeb).has_value());
  EXPECT_FALSE(PlaceholderContent::make(placeholder("canvas", ".."), kWeb).has_value());
}

// Name, shown name, size and update time may all change without changing the bytes.
TEST(PlaceholderContent, BytesDependOnlyOnIdentity) {
  auto a = placeholder("canvas");
  auto b = a;
  b.name = "Renamed";
  b.finderName = "Renamed.ocanvas";
  b.size = 10;
  b.remoteUpdatedAt = "later";
  EXPECT_EQ(PlaceholderContent::make(a, kWeb), PlaceholderContent::make(b, kWeb));
}

}  // namespace
}  // namespace orvane
