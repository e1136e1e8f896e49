#pragma once

// SHA-256 and secure random bytes on OpenSSL. A failure is a CryptoError; there is never a
// weaker fallback.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::crypto {

class CryptoError : public std::exception {
 public:
  enum class Kind { digestFailed, randomUnavailable };
  CryptoError(Kind kind, std::string detail);
  const char* what() const noexcept override { return detail.c_str(); }
  Kind kind;
  std::string detail;
};

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256, for content read in chunks.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  Sha256Digest finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

Sha256Digest sha256(std::string_view bytes);

std::string hexLower(const std::uint8_t* bytes, std::size_t size);
template <std::size_t N>
std::string hexLower(const std::array<std::uint8_t, N>& bytes) {
  return hexLower(bytes.data(), N);
}

// Base64 (RFC 4648) with "-" and "_" for "+" and "/", and no "=" padding.
std::string base64URLNoPadding(const std::uint8_t* bytes, std::size_t size);
template <class Bytes>
std::string base64URLNoPadding(const Bytes& bytes) {
  return base64URLNoPadding(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Bytes from the system's cryptographically secure generator.
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);

// A random (version 4) UUID in its canonical upper-case 36-character form.
std::string randomUUID();
// count of them from one draw of the generator, for rows made by the thousand.
std::vector<std::string> randomUUIDs(std::size_t count);

}  // namespace orvane::crypto
