/*
 * Checks how ThumbnailCache names the files under Caches/thumbnails in its home. A key that is a
 * usable single file name of at most 255 bytes is stored under its own name. An empty or dot key,
 * or one that is too long or holds a slash or a NUL, is stored under "sha256-" followed by the
 * lowercase hex SHA-256 of the key.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "fileprovider/ThumbnailCache.h"
#include "platform/crypto/Crypto.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::test {
namespace {

std::string hashed(const std::string& key) { return "sha256-" + crypto::hexLower(crypto::sha256(key)); }

std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

// Every key reads back what was stored under it, from one file directly in the folder.
TEST(ThumbnailCache, KeysThatAreNoPlainFileNameAreStoredHashed) {
  testing::ScratchDirectory scratch;
  const extension::ThumbnailCache cache(scratch.path());
  const auto folder = scratch.path() / "Caches" / "thumbnails";
  ASSERT_EQ(cache.directoryURL(), folder);
  struct Case {
    const char* name;
    std::string key;
    std::string file;
  };
  // 255 bytes is the longest plain name; one byte more switches to the hashed name.
  const std::string longest(255, 'k');
  const std::string tooLong(256, 'k');
  const Case cases[] = {
      {"plain", "f1-v1", "f1-v1"},
      {"longest plain", longest, longest},
      {"too long", tooLong, hashed(tooLong)},
      {"empty", "", hashed("")},
      {"dot", ".", hashed(".")},
      {"dot dot", "..", hashed("..")},
      {"parent", "../f1-v1", hashed("../f1-v1")},
      {"absolute", "/tmp/f1-v1", hashed("/tmp/f1-v1")},
      {"nul", std::string("f1\0v1", 5), hashed(std::string("f1\0v1", 5))},
  };
  std::set<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cache.data(c.key), std::nullopt);
    cache.store(c.key, "image " + std::string(c.name));
    EXPECT_EQ(cache.data(c.key), "image " + std::string(c.name));
    expected.insert(c.file);
    // The expected set grows by one name per case, so each store adds exactly one file.
    EXPECT_EQ(namesIn(folder), expected);
  }
  // Nothing is written in the home outside Caches/thumbnails.
  EXPECT_EQ(namesIn(scratch.path()), (std::set<std::string>{"Caches"}));
  EXPECT_EQ(namesIn(scratch.path() / "Caches"), (std::set<std::string>{"thumbnails"}));
}

}  // namespace
}  // namespace orvane::test
