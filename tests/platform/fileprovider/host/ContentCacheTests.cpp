#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "platform/fileprovider/host/ContentCache.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::fileprovider::host {
namespace {

namespace fs = std::filesystem;

Bytes version(std::string_view text) { return bytesOf(text); }

struct CacheFixture {
  // A fetched file of size bytes, as a fetch hands it over.
  fs::path fetched(std::size_t size, char fill = 'x') {
    const fs::path file = folder.path() / ("fetched-" + std::to_string(++files));
    std::ofstream(file, std::ios::binary) << std::string(size, fill);
    return file;
  }
  std::string read(const CachedCopy& copy) {
    std::string out(copy.size(), '\0');
    EXPECT_EQ(::pread(copy.fd(), out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    return out;
  }

  testing::ScratchDirectory folder;
  fs::path cacheFolder = folder.path() / "cache";
  int files = 0;
};

TEST(ContentCache, EvictsLeastRecentlyUsedButNeverAnOpenCopy) {
  CacheFixture f;
  ContentCache cache(f.cacheFolder, 10);
  const fs::path a = f.fetched(4);
  cache.insert("a", version("1"), a);
  EXPECT_FALSE(fs::exists(a));  // moved in, not copied
  cache.insert("b", version("1"), f.fetched(4));
  EXPECT_TRUE(cache.open("a", version("1")));  // a is now the more recent
  // c brings the total to 12: b, the least recently used, goes.
  auto c = cache.insert("c", version("1"), f.fetched(4));
  EXPECT_EQ(cache.cachedSize("b", version("1")), std::nullopt);
  EXPECT_EQ(cache.cachedSize("a", version("1")), 4u);
  EXPECT_EQ(cache.totalBytes(), 8u);

  // While open, c stays even when only it is over the cap; once closed it goes.
  auto big = cache.insert("d", version("1"), f.fetched(9));
  EXPECT_EQ(cache.cachedSize("c", version("1")), 4u);
  EXPECT_EQ(cache.cachedSize("a", version("1")), std::nullopt);
  c.reset();
  EXPECT_EQ(cache.cachedSize("c", version("1")), std::nullopt);
  EXPECT_EQ(cache.cachedSize("d", version("1")), 9u);
  big.reset();
  EXPECT_EQ(cache.totalBytes(), 9u);
}

TEST(ContentCache, AnotherVersionReplacesTheCopyAndAnOpenOneReadsOn) {
  CacheFixture f;
  ContentCache cache(f.cacheFolder, 1000);
  auto old = cache.insert("a", version("1"), f.fetched(3, 'o'));
  auto fresh = cache.insert("a", version("2"), f.fetched(5, 'n'));
  EXPECT_FALSE(cache.open("a", version("1")));
  EXPECT_EQ(f.read(*old), "ooo");
  EXPECT_EQ(f.read(*fresh), "nnnnn");
  old.reset();  // the replaced copy's pin must not touch the new one's
  EXPECT_EQ(cache.totalBytes(), 5u);
  cache.drop("a");
  EXPECT_FALSE(cache.open("a", version("2")));
  EXPECT_EQ(f.read(*fresh), "nnnnn");
  EXPECT_TRUE(fs::is_empty(f.cacheFolder));
}

TEST(ContentCache, ARestartKeepsTheCopiesAndTheirVersions) {
  CacheFixture f;
  {
    ContentCache cache(f.cacheFolder, 1000);
    cache.insert("a", version("1"), f.fetched(3, 'a'));
    cache.insert("b/../c", version("2"), f.fetched(2, 'b'));
  }
  ContentCache cache(f.cacheFolder, 1000);
  auto a = cache.open("a", version("1"));
  ASSERT_TRUE(a);
  EXPECT_EQ(f.read(*a), "aaa");
  EXPECT_FALSE(cache.open("b/../c", version("1")));
  EXPECT_EQ(cache.cachedSize("b/../c", version("2")), 2u);
  EXPECT_EQ(cache.totalBytes(), 5u);
}

}  // namespace
}  // namespace orvane::fileprovider::host
