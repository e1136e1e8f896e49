#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fileprovider/OverlappedDigest.h"
#include "platform/crypto/Crypto.h"

namespace orvane::test {
namespace {

using extension::OverlappedDigest;

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

// Lengths around the buffer's edges and past the queue's depth, given in pieces that straddle them.
TEST(OverlappedDigest, EqualsTheDigestOfTheWholeInput) {
  constexpr std::size_t buffer = OverlappedDigest::bufferSize;
  struct Case {
    std::size_t size, piece;
  };
  for (const auto& c : {Case{0, 1}, Case{1, 1}, Case{buffer - 1, 4096}, Case{buffer, buffer}, Case{buffer + 1, 1000},
                        Case{(OverlappedDigest::queueDepth + 3) * buffer + 17, 3 * buffer / 2 + 5}}) {
    SCOPED_TRACE(std::to_string(c.size) + " in pieces of " + std::to_string(c.piece));
    const std::string input = patterned(c.size);
    OverlappedDigest digest;
    for (std::size_t at = 0; at < input.size(); at += c.piece) {
      const std::size_t n = std::min(c.piece, input.size() - at);
      digest.update(std::as_bytes(std::span(input.data() + at, n)));
    }
    EXPECT_EQ(digest.finishHex(), crypto::hexLower(crypto::sha256(input)));
  }
}

// A download that fails midway never asks for the digest; the hashing thread still ends.
TEST(OverlappedDigest, LeavesWithoutFinishing) {
  const std::string input = patterned(3 * OverlappedDigest::bufferSize);
  OverlappedDigest digest;
  digest.update(std::as_bytes(std::span(input.data(), input.size())));
}

}  // namespace
}  // namespace orvane::test
