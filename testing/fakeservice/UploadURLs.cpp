/*
 * Builds presigned upload URLs and reads them back from recorded requests. Both directions go
 * through the one UploadSigner, so only URLs minted by this instance verify. The query carries
 * exactly the key, part and expiry that the signature covers.
 */
#include "testing/fakeservice/UploadURLs.h"

#include <optional>

#include "testing/fakeservice/QueryParameters.h"

namespace orvane::testing {
std::string UploadURLs::url(const std::string& key, std::uint64_t partNumber, std::chrono::seconds lifetime) const {
  const std::int64_t expires = UploadSigner::unixNow() + lifetime.count();
  std::string query;
  if (partNumber > 0) query += "part=" + std::to_string(partNumber) + "&";
  query += "expires=" + std::to_string(expires) + "&sig=" + signer_.sign(key, partNumber, expires);
  // Keys are minted from URL-safe characters, so the path needs no escaping.
  return origin_ + std::string(uploadPathPrefix) + key + "?" + query;
}

UploadURLs::Check UploadURLs::check(const RecordedRequest& request) const {
  Check result;
  if (!request.path.starts_with(uploadPathPrefix)) return result;
  result.target.key = request.path.substr(uploadPathPrefix.size());
  const auto part = query::value(request, "part");
  // A missing "part" means a whole object, part 0. A present one must parse, and an explicit
  // "part=0" is refused below, since url() never writes it.
  const auto partNumber = part ? parseUnsignedDigits<std::uint64_t>(part) : std::optional<std::uint64_t>(0);
  const auto expires = parseUnsignedDigits<std::int64_t>(query::value(request, "expires"));
  const auto signature = query::value(request, "sig");
  if (result.target.key.empty() || !partNumber || (part && *partNumber == 0) || !expires || !signature) {
    return result;
  }
  result.target.partNumber = *partNumber;
  result.verdict = signer_.judge(result.target.key, *partNumber, *expires, *signature);
  return result;
}

}  // namespace orvane::testing
