/*
 * Checks the crypto helpers: SHA-256 against fixed digests and between one-shot and incremental
 * use, random bytes and version 4 UUIDs for length and distinctness, and unpadded base64url
 * encoding.
 */
#include "platform/crypto/Crypto.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane::crypto {
namespace {

TEST(Crypto, Sha256MatchesPublishedVectors) {
  EXPECT_EQ(hexLower(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hexLower(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, IncrementalDigestEqualsOneShot) {
  const std::string data(100'000, 'x');
  Sha256 hasher;
  // Chunks of 4096 over 100,000 bytes: 24 full ones and a last one of 1,696, since substr stops at
  // the end.
  for (std::size_t offset = 0; offset < data.size(); offset += 4096) {
    hasher.update(std::string_view(data).substr(offset, 4096));
  }
  EXPECT_EQ(hasher.finish(), sha256(data));
}

TEST(Crypto, RandomBytesHaveTheRequestedLengthAndDiffer) {
  EXPECT_TRUE(secureRandomBytes(0).empty());
  std::set<std::vector<std::uint8_t>> seen;
  for (int i = 0; i < 8; ++i) {
    auto bytes = secureRandomBytes(64);
    EXPECT_EQ(bytes.size(), 64u);
    seen.insert(bytes);
  }
  // All eight 64-byte draws must differ.
  EXPECT_EQ(seen.size(), 8u);
}

TEST(Crypto, UUIDsDrawnTogetherAreVersion4AndDistinct) {
  const std::vector<std::string> ids = randomUUIDs(50);
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 50u);
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    ASSERT_EQ(id.size(), 36u);
    // In the hyphenated 36-character form, position 14 holds the version digit 4 and position 19
    // the variant digit 8, 9, A or B; letters are upper case only.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
  }
  EXPECT_TRUE(randomUUIDs(0).empty());
}

}  // namespace
}  // namespace orvane::crypto

namespace orvane::crypto {
namespace {

TEST(Crypto, Base64URLWithoutPadding) {
  struct Case {
    std::string bytes, encoded;
  } cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff\xbf", "-_-_"},
  };
  // Encoding drops the = padding and uses - and _: bytes FB FF BF split into the 6-bit values 62,
  // 63, 62, 63.
  for (const auto& c : cases) EXPECT_EQ(base64URLNoPadding(c.bytes), c.encoded);
}

}  // namespace
}  // namespace orvane::crypto
