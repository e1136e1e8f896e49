/*
 * Signs and checks presigned upload URLs with HMAC-SHA-256 over the key, the part number and the
 * expiry time. The 32-byte secret is drawn when the signer is constructed, so URLs from one signer
 * do not verify under another. judge verifies the signature before it looks at the expiry, so an
 * altered URL reads as badSignature even when it has also expired.
 */
#include "testing/fakeservice/UploadSigner.h"

#include <array>
#include <chrono>

#include "platform/crypto/Crypto.h"

namespace orvane::testing {
namespace {

constexpr std::size_t blockSize = 64;  // SHA-256's block, as HMAC (RFC 2104) requires

// The secret is zero-padded to the block size and XORed with HMAC's inner and outer pad bytes. The
// result is the hash of the outer block followed by the inner digest, where the inner digest is
// the hash of the inner block followed by the message.
crypto::Sha256Digest hmacSha256(const std::vector<std::uint8_t>& secret, std::string_view message) {
  std::array<std::uint8_t, blockSize> inner{};
  std::array<std::uint8_t, blockSize> outer{};
  for (std::size_t i = 0; i < blockSize; ++i) {
    const std::uint8_t keyByte = i < secret.size() ? secret[i] : 0;
    inner[i] = keyByte ^ 0x36;
    outer[i] = keyByte ^ 0x5c;
  }
  crypto::Sha256 innerHash;
  innerHash.update(inner.data(), inner.size());
  innerHash.update(message);
  const crypto::Sha256Digest innerDigest = innerHash.finish();
  crypto::Sha256 outerHash;
  outerHash.update(outer.data(), outer.size());
  outerHash.update(innerDigest.data(), innerDigest.size());
  return outerHash.finish();
}

// expires is in Unix seconds, the same unit unixNow returns.
std::string signedText(std::string_view key, std::uint64_t partNumber, std::int64_t expires) {
  // Separators keep ("a1", 2) and ("a", 12) apart.
  return std::string(key) + "\n" + std::to_string(partNumber) + "\n" + std::to_string(expires);
}

}  // namespace

UploadSigner::UploadSigner() : secret_(crypto::secureRandomBytes(32)) {}

std::string UploadSigner::sign(std::string_view key, std::uint64_t partNumber, std::int64_t expires) const {
  return crypto::hexLower(hmacSha256(secret_, signedText(key, partNumber, expires)));
}

bool UploadSigner::verify(std::string_view key, std::uint64_t partNumber, std::int64_t expires,
                          std::string_view signature) const {
  const std::string expected = sign(key, partNumber, expires);
  // A different length returns at once. For equal lengths every character is compared, rather than
  // stopping at the first mismatch.
  if (signature.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ signature[i]);
  }
  return difference == 0;
}

SignatureVerdict UploadSigner::judge(std::string_view key, std::uint64_t partNumber, std::int64_t expires,
                                     std::string_view signature) const {
  if (!verify(key, partNumber, expires, signature)) return SignatureVerdict::badSignature;
  // An expiry equal to the current time already counts as expired: with expires 100 and a current
  // time of 100, the verdict is expired.
  return unixNow() >= expires ? SignatureVerdict::expired : SignatureVerdict::valid;
}

std::int64_t UploadSigner::unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace orvane::testing
