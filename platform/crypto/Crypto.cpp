/*
 * Wraps OpenSSL's EVP SHA-256 and RAND_bytes, and encodes bytes as lowercase hex, unpadded
 * URL-safe base64 and version 4 UUID text. Sha256 owns one EVP context through Context; calls go
 * update, then finish, and sha256 runs that over one buffer. The UUID functions draw their random
 * bytes in one call and format each 16-byte slice.
 */
#include "platform/crypto/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace orvane::crypto {

CryptoError::CryptoError(Kind k, std::string d) : kind(k), detail(std::move(d)) {}

struct Sha256::Context {
  EVP_MD_CTX* ctx = nullptr;
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->ctx = EVP_MD_CTX_new();
  if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) {
    throw CryptoError(CryptoError::Kind::digestFailed, "SHA-256 could not start");
  }
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
  if (EVP_DigestUpdate(context_->ctx, data, size) != 1) {
    throw CryptoError(CryptoError::Kind::digestFailed, "SHA-256 update failed");
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  // The length check refuses a digest shorter than the array.
  if (EVP_DigestFinal_ex(context_->ctx, digest.data(), &length) != 1 || length != digest.size()) {
    throw CryptoError(CryptoError::Kind::digestFailed, "SHA-256 finish failed");
  }
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string hexLower(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // Each byte gives two digits, high nibble first: 0x3f becomes "3f".
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xf];
  }
  return out;
}

std::string base64URLNoPadding(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Unpadded output is ceil(4n/3) characters: 5 bytes give (20+2)/3 = 7.
  out.reserve((size * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    // Three bytes form one 24-bit value, split into four 6-bit indices.
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and two give three, with no '=' padding; a lone 0xff
  // encodes as "_w".
  if (size - i == 1) {
    const std::uint32_t v = bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (size - i == 2) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::vector<std::uint8_t> secureRandomBytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  std::size_t done = 0;
  while (done < count) {
    // RAND_bytes takes an int count, so larger requests are filled in chunks of at most INT_MAX.
    int chunk = static_cast<int>(std::min<std::size_t>(count - done, INT_MAX));
    if (RAND_bytes(out.data() + done, chunk) != 1) {
      throw CryptoError(CryptoError::Kind::randomUnavailable, "the secure random generator failed");
    }
    done += static_cast<std::size_t>(chunk);
  }
  return out;
}

namespace {

std::string uuidText(std::uint8_t* bytes) {
  // These two writes fix the version nibble and the variant bits, leaving 122 random bits.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 uppercase characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += digits[bytes[i] >> 4];
    id += digits[bytes[i] & 0x0f];
  }
  return id;
}

}  // namespace

std::string randomUUID() {
  std::vector<std::uint8_t> bytes = secureRandomBytes(16);
  return uuidText(bytes.data());
}

std::vector<std::string> randomUUIDs(std::size_t count) {
  // One draw covers every UUID at 16 bytes each; a count of 0 gives an empty vector.
  std::vector<std::uint8_t> bytes = secureRandomBytes(16 * count);
  std::vector<std::string> ids;
  ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) ids.push_back(uuidText(bytes.data() + 16 * i));
  return ids;
}

}  // namespace orvane::crypto
