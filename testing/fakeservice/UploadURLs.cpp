#include "testing/fakeservice/UploadURLs.h"

#include <charconv>
#include <optional>

#include "testing/fakeservice/QueryParameters.h"

namespace orvane::testing {
namespace {

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

template <class Number>
std::optional<Number> parseNumber(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->front() == '-' || text->front() == '+') return std::nullopt;
  Number value{};
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace

std::string UploadURLs::url(const std::string& key, std::uint64_t partNumber, std::chrono::seconds lifetime) const {
  const std::int64_t expires = unixNow() + lifetime.count();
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
  const auto partNumber = part ? parseNumber<std::uint64_t>(part) : std::optional<std::uint64_t>(0);
  const auto expires = parseNumber<std::int64_t>(query::value(request, "expires"));
  const auto signature = query::value(request, "sig");
  if (result.target.key.empty() || !partNumber || (part && *partNumber == 0) || !expires || !signature) {
    return result;
  }
  result.target.partNumber = *partNumber;
  if (!signer_.verify(result.target.key, *partNumber, *expires, *signature)) {
    result.verdict = Verdict::badSignature;
  } else if (unixNow() >= *expires) {
    result.verdict = Verdict::expired;
  } else {
    result.verdict = Verdict::valid;
  }
  return result;
}

}  // namespace orvane::testing
