#pragma once

// Signed download addresses on the service's own origin, as an object store presigns them:
//   <origin>/download/<fileId>?version=<id>&disposition=<d>&expires=<unix seconds>&sig=<hex>
//   <origin>/thumbnail/<fileId>?expires=<unix seconds>&sig=<hex>
// The signature covers the kind, the file, the version and the expiry, under a secret of its own:
// an upload signature never opens a download. The disposition only tells a record's two
// addresses apart and is not signed.

#include <chrono>
#include <string>
#include <string_view>

#include "testing/fakeservice/RecordedRequest.h"
#include "testing/fakeservice/UploadSigner.h"

namespace orvane::testing {

struct DownloadTarget {
  enum class Kind { content, thumbnail };
  Kind kind = Kind::content;
  std::string fileId;
  std::string versionId;  // empty for a file without versions, and for a thumbnail
};

bool isDownloadRequest(const RecordedRequest& request);

class DownloadURLs {
 public:
  explicit DownloadURLs(std::string origin) : origin_(std::move(origin)) {}

  std::string url(const DownloadTarget& target, std::string_view disposition, std::chrono::seconds lifetime) const;

  enum class Verdict { valid, malformed, badSignature, expired };
  struct Check {
    Verdict verdict = Verdict::malformed;
    DownloadTarget target;
  };
  // Reads and checks a GET of a download address; the path is the decoded request path.
  Check check(const RecordedRequest& request) const;

 private:
  std::string origin_;
  UploadSigner signer_;  // an HMAC under a fresh secret, whatever it signs
};

}  // namespace orvane::testing
