// Desktop sign-in: code exchange, token refresh with rotation, logout.

#include <optional>

#include "testing/fakeservice/Accounts.h"
#include "testing/fakeservice/BearerAuth.h"
#include "testing/fakeservice/RequestBody.h"
#include "testing/fakeservice/Routes.h"

namespace orvane::testing {
namespace {

// fields() pairs the JSON keys "code" and "codeVerifier" with the members that decodeBody fills.
struct ExchangeRequestBody {
  std::string code;
  std::string codeVerifier;
  static constexpr auto fields() {
    return std::make_tuple(record::field("code", &ExchangeRequestBody::code),
                           record::field("codeVerifier", &ExchangeRequestBody::codeVerifier));
  }
};

struct RefreshRequestBody {
  std::string refreshToken;
  static constexpr auto fields() {
    return std::make_tuple(record::field("refreshToken", &RefreshRequestBody::refreshToken));
  }
};

// Holds copies of the user and tokens taken inside withState, so the response is built from values
// rather than from references into the state.
struct SignedInSession {
  OrvaneUser user;
  TokenPair tokens;
};

// Exchange and refresh both answer 200 with this shape: the message, the user record under "data",
// and both tokens under "metadata".
ServiceResponse signedInResponse(const char* message, const SignedInSession& session) {
  json::Value body = json::Value::object();
  body["message"] = message;
  body["data"] = json::encode(session.user);
  body["metadata"] = json::encode(AuthMetadata{session.tokens.accessToken, session.tokens.refreshToken});
  return jsonResponse(200, body);
}

ServiceResponse exchange(ServiceModel& model, const RecordedRequest& request) {
  const auto body = decodeBody<ExchangeRequestBody>(request);
  // A failed redemption returns nullopt before any tokens are issued, so a bad sign-in opens no
  // session.
  auto session = model.withState([&](ServiceState& state) -> std::optional<SignedInSession> {
    auto userId = accounts::redeemAuthCode(state, body.code, body.codeVerifier);
    if (!userId) return std::nullopt;
    return SignedInSession{accounts::requireUser(state, *userId), accounts::issueTokens(state, *userId)};
  });
  // An unknown code, a used code and a wrong verifier all get the same 401.
  if (!session) throw RouteError(401, "Invalid sign-in code or code verifier");
  return signedInResponse("Signed in", *session);
}

ServiceResponse refresh(ServiceModel& model, const RecordedRequest& request) {
  const auto body = decodeBody<RefreshRequestBody>(request);
  auto session = model.withState([&](ServiceState& state) -> std::optional<SignedInSession> {
    // On success the old refresh token and its access token stop working, so refreshing twice with
    // the same token fails the second time.
    auto rotation = accounts::rotate(state, body.refreshToken);
    if (!rotation) return std::nullopt;
    return SignedInSession{accounts::requireUser(state, rotation->userId), rotation->tokens};
  });
  if (!session) throw RouteError(401, "Invalid or revoked refresh token");
  return signedInResponse("Token refreshed", *session);
}

ServiceResponse logout(ServiceModel& model, const RecordedRequest& request) {
  // The access check runs before the body is decoded, so a request without a live access token
  // gets 401 whatever its body holds.
  const std::string userId = requireSignedInUser(model, request);
  const auto body = decodeBody<RefreshRequestBody>(request);
  auto outcome = model.withState(
      [&](ServiceState& state) { return accounts::revokeSession(state, userId, body.refreshToken); });
  // A session that is already gone is logged out; someone else's session is not the caller's to end.
  if (outcome == accounts::Revocation::otherUsersToken) {
    throw RouteError(401, "The refresh token does not belong to the signed-in user");
  }
  return noContentResponse();
}

}  // namespace

// The handlers capture model by reference, so the model must outlive the router.
void addAuthRoutes(Router& router, ServiceModel& model) {
  router.add("POST", "auth/desktop/exchange", [&model](const RecordedRequest& r) { return exchange(model, r); });
  router.add("POST", "auth/desktop/refresh", [&model](const RecordedRequest& r) { return refresh(model, r); });
  router.add("POST", "auth/logout", [&model](const RecordedRequest& r) { return logout(model, r); });
}

}  // namespace orvane::testing
