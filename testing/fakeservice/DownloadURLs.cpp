/*
 * Builds and checks signed download addresses. url() signs a text made from the target's kind,
 * file id and version, together with an expiry in Unix seconds. check() rebuilds that text from a
 * request's path and query and verifies it with the same signer, so a changed kind, file, version
 * or expiry fails. The disposition goes into the query but is never signed.
 */
#include "testing/fakeservice/DownloadURLs.h"

#include <charconv>
#include <optional>

#include "platform/url/URL.h"
#include "testing/fakeservice/QueryParameters.h"

namespace orvane::testing {
namespace {

constexpr std::string_view contentPrefix = "/download/";
constexpr std::string_view thumbnailPrefix = "/thumbnail/";

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::optional<std::int64_t> parseExpiry(const std::optional<std::string>& text) {
  // Signs are refused up front, since from_chars accepts '-' for a signed type. Trailing text such
  // as "12x" then fails the end check below.
  if (!text || text->empty() || text->front() == '-' || text->front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// Length-prefixed, so that no two targets sign the same text.
std::string signedKey(const DownloadTarget& target) {
  const char* kind = target.kind == DownloadTarget::Kind::content ? "content" : "thumbnail";
  // For example, a content target with file "ab" and version "v1" gives content:2:ab:v1. The
  // length keeps file "a:b" with version "" (content:3:a:b:) apart from file "a" with version "b:"
  // (content:1:a:b:).
  return std::string(kind) + ":" + std::to_string(target.fileId.size()) + ":" + target.fileId + ":" +
         target.versionId;
}

}  // namespace

bool isDownloadRequest(const RecordedRequest& request) {
  return request.method == "GET" &&
         (request.path.starts_with(contentPrefix) || request.path.starts_with(thumbnailPrefix));
}

std::string DownloadURLs::url(const DownloadTarget& target, std::string_view disposition,
                              std::chrono::seconds lifetime) const {
  const std::int64_t expires = unixNow() + lifetime.count();
  std::vector<url::QueryItem> query;
  if (target.kind == DownloadTarget::Kind::content) {
    query.push_back({"version", target.versionId});
    query.push_back({"disposition", std::string(disposition)});
  }
  query.push_back({"expires", std::to_string(expires)});
  query.push_back({"sig", signer_.sign(signedKey(target), 0, expires)});
  const std::string_view prefix = target.kind == DownloadTarget::Kind::content ? contentPrefix : thumbnailPrefix;
  return origin_ + std::string(prefix) + url::percentEncode(target.fileId, url::Component::pathSegment) + "?" +
         url::encodeQuery(query);
}

DownloadURLs::Check DownloadURLs::check(const RecordedRequest& request) const {
  Check result;
  const bool content = request.path.starts_with(contentPrefix);
  result.target.kind = content ? DownloadTarget::Kind::content : DownloadTarget::Kind::thumbnail;
  result.target.fileId = request.path.substr((content ? contentPrefix : thumbnailPrefix).size());
  const auto version = query::value(request, "version");
  const auto expires = parseExpiry(query::value(request, "expires"));
  const auto signature = query::value(request, "sig");
  // Any missing piece leaves the default malformed verdict, and an expiry that does not parse
  // counts as missing. Only a thumbnail may go without a version.
  if (result.target.fileId.empty() || (content && !version) || !expires || !signature) return result;
  if (content) result.target.versionId = *version;
  if (!signer_.verify(signedKey(result.target), 0, *expires, *signature)) {
    result.verdict = Verdict::badSignature;
  } else if (unixNow() >= *expires) {
    result.verdict = Verdict::expired;
  } else {
    result.verdict = Verdict::valid;
  }
  return result;
}

}  // namespace orvane::testing
