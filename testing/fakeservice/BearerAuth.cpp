/*
 * Reads the access token from a request's Authorization header and looks up its user in the
 * accounts state. Every failure, whether no header, another scheme or an unknown or expired token,
 * ends in RouteError 401.
 */
#include "testing/fakeservice/BearerAuth.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "testing/fakeservice/Accounts.h"
#include "testing/fakeservice/ServiceResponse.h"

namespace orvane::testing {
namespace {

std::optional<std::string> bearerToken(const RecordedRequest& request) {
  auto value = request.header("Authorization");
  if (!value) return std::nullopt;
  constexpr std::string_view scheme = "bearer ";
  // Using <= means a header of just "Bearer " with nothing after it carries no token.
  if (value->size() <= scheme.size()) return std::nullopt;
  // The scheme name is case-insensitive (RFC 9110).
  const bool isBearer = std::equal(scheme.begin(), scheme.end(), value->begin(), [](char a, char b) {
    // Only the header's character is lowered because the scheme constant is already lowercase, so
    // "BEARER abc" and "Bearer abc" both match.
    return a == std::tolower(static_cast<unsigned char>(b));
  });
  if (!isBearer) return std::nullopt;
  // The rest is taken as it stands, without trimming, so "Bearer  abc" yields " abc", which no
  // issued token matches.
  return value->substr(scheme.size());
}

}  // namespace

std::string requireSignedInUser(const ServiceModel& model, const RecordedRequest& request) {
  auto token = bearerToken(request);
  if (!token) throw RouteError(401, "Missing bearer token");
  auto userId = model.withState([&](const ServiceState& state) { return accounts::userForAccessToken(state, *token); });
  if (!userId) throw RouteError(401, "Invalid or expired access token");
  return *userId;
}

}  // namespace orvane::testing
