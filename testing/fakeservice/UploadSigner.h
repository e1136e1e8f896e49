#pragma once

// Signs and checks presigned upload URLs. The signature is an HMAC-SHA256 under a secret drawn
// once per service, so a URL cannot be forged or altered without the service noticing.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

enum class SignatureVerdict { valid, malformed, badSignature, expired };

// Plain decimal digits, no sign, as signed addresses carry their numbers; none for anything else.
template <class Number>
std::optional<Number> parseUnsignedDigits(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->front() == '-' || text->front() == '+') return std::nullopt;
  Number value{};
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

class UploadSigner {
 public:
  UploadSigner();  // draws a fresh secret

  // Hex signature over the object key, the part number (0 for a whole object) and the expiry
  // (Unix seconds).
  std::string sign(std::string_view key, std::uint64_t partNumber, std::int64_t expires) const;
  // Compares in constant time.
  bool verify(std::string_view key, std::uint64_t partNumber, std::int64_t expires, std::string_view signature) const;
  // badSignature unless verify() holds, then expired once the expiry has passed, else valid.
  SignatureVerdict judge(std::string_view key, std::uint64_t partNumber, std::int64_t expires,
                         std::string_view signature) const;

  // Now, in the Unix seconds that expiries count in.
  static std::int64_t unixNow();

 private:
  std::vector<std::uint8_t> secret_;
};

}  // namespace orvane::testing
