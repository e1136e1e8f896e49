#pragma once

// Presigned upload URLs on the service's own origin:
//   <origin>/upload/<key>?part=<n>&expires=<unix seconds>&sig=<hex>
// "part" is left out for a whole-object upload. The signature covers key, part and expiry.

#include <chrono>
#include <cstdint>
#include <string>

#include "testing/fakeservice/RecordedRequest.h"
#include "testing/fakeservice/UploadSigner.h"

namespace orvane::testing {

inline constexpr std::string_view uploadPathPrefix = "/upload/";

struct UploadTarget {
  std::string key;
  std::uint64_t partNumber = 0;  // 0 for a whole object
};

class UploadURLs {
 public:
  explicit UploadURLs(std::string origin) : origin_(std::move(origin)) {}

  std::string url(const std::string& key, std::uint64_t partNumber, std::chrono::seconds lifetime) const;

  using Verdict = SignatureVerdict;
  struct Check {
    Verdict verdict = Verdict::malformed;
    UploadTarget target;
  };
  // Reads and checks a PUT to an upload URL; the path is the decoded request path.
  Check check(const RecordedRequest& request) const;

 private:
  std::string origin_;
  UploadSigner signer_;
};

}  // namespace orvane::testing
