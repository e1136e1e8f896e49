#pragma once

// Signs and checks presigned upload URLs. The signature is an HMAC-SHA256 under a secret drawn
// once per service, so a URL cannot be forged or altered without the service noticing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

class UploadSigner {
 public:
  UploadSigner();  // draws a fresh secret

  // Hex signature over the object key, the part number (0 for a whole object) and the expiry
  // (Unix seconds).
  std::string sign(std::string_view key, std::uint64_t partNumber, std::int64_t expires) const;
  // Compares in constant time.
  bool verify(std::string_view key, std::uint64_t partNumber, std::int64_t expires, std::string_view signature) const;

 private:
  std::vector<std::uint8_t> secret_;
};

}  // namespace orvane::testing
