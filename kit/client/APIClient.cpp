/*
 * Builds each request's URL from the environment's API base and the path, signs it with the stored
 * access token, and sends it through the shared URL session, logging method, URL, status and body
 * size. send takes a rate-limit permit, tries once, and on 401 asks the refresher for new tokens
 * and tries exactly once more. A second 401 or a failed refresh becomes an unauthorized or
 * session-expired error. A failed answer becomes a request error from its JSON error body when
 * that decodes, else from its status.
 */
#include "kit/client/APIClient.h"

#include "kit/client/BearerToken.h"
#include "platform/log/Log.h"

namespace orvane {
namespace {

const log::Logger& apiLogger() {
  static const log::Logger logger("app.orvane.desktop", "api");
  return logger;
}

}  // namespace

// A path component the URL refuses surfaces as invalidResponse, before any permit is used for
// sending.
url::URL APIClient::requestURL(const RequestSpec& spec) const {
  try {
    return spec.path.appendedTo(environment_.apiBaseURL()).withQueryItems(spec.query);
  } catch (const url::ComponentError&) {
    throw OrvaneAPIRequestError::invalidResponse();
  }
}

OrvaneAPIRequestError OrvaneAPIRequestError::api(APIErrorPayload payload) {
  OrvaneAPIRequestError e(Kind::api);
  e.payload = std::move(payload);
  return e;
}

OrvaneAPIRequestError OrvaneAPIRequestError::serverError(int statusCode) {
  OrvaneAPIRequestError e(Kind::serverError);
  e.statusCode = statusCode;
  return e;
}

// Reached only for a kind value outside the enumeration.
const char* OrvaneAPIRequestError::what() const noexcept {
  switch (kind) {
    case Kind::api: return "the service refused the request";
    case Kind::serverError: return "the service failed";
    case Kind::unauthorized: return "not signed in";
    case Kind::sessionExpired: return "the session has expired";
    case Kind::invalidResponse: return "the service's answer could not be used";
  }
  return "request failed";
}

// Tests the status inside the decoded error body, not the HTTP status. An api error whose payload
// says 404 gives true; 429, 500, a serverError, or any other exception gives false.
bool isClientRefusal(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const OrvaneAPIRequestError& e) {
    return e.kind == OrvaneAPIRequestError::Kind::api && e.payload && e.payload->statusCode >= 400 &&
           e.payload->statusCode <= 499 && e.payload->statusCode != 429;
  } catch (...) {
    return false;
  }
}

APIClient::APIClient(OrvaneEnvironment environment, std::shared_ptr<http::URLSession> urlSession,
                     TokenStore tokenStore, std::shared_ptr<TokenRefresher> refresher,
                     std::shared_ptr<RateLimiter> rateLimiter)
    : environment_(std::move(environment)),
      urlSession_(std::move(urlSession)),
      tokenStore_(std::move(tokenStore)),
      refresher_(std::move(refresher)),
      rateLimiter_(std::move(rateLimiter)) {}

http::Result APIClient::send(const RequestSpec& spec, std::stop_token stop) const {
  // One permit covers the whole call, including the retry after a refresh.
  rateLimiter_->acquire();
  const std::optional<TokenPair> pair = tokenStore_.load();
  if (!pair) throw OrvaneAPIRequestError::unauthorized();
  http::Result first = perform(spec, pair->accessToken, stop);
  // Any status but 401 is handed back unchanged for the caller to decode.
  if (first.response.statusCode != 401) return first;

  const TokenPair renewed = refreshTokens();
  http::Result second = perform(spec, renewed.accessToken, stop);
  if (second.response.statusCode == 401) throw OrvaneAPIRequestError::unauthorized();
  return second;
}

http::Result APIClient::perform(const RequestSpec& spec, const std::string& accessToken,
                                std::stop_token stop) const {
  http::Request request(requestURL(spec));
  request.method = spec.method;
  auto authorization = bearerAuthorization(accessToken);
  // A token with a control character fails the request as unauthorized, and nothing is sent.
  if (!authorization) throw OrvaneAPIRequestError::unauthorized();
  request.setHeader("Authorization", std::move(*authorization));
  if (spec.quivelId) request.setHeader("x-quivel-id", *spec.quivelId);
  for (const auto& [name, value] : spec.headers) request.setHeader(name, value);
  if (spec.body) {
    request.body = spec.body;
    request.setHeader("Content-Type", "application/json");
  }

  http::Result result = urlSession_->send(request, stop);
  // The log line carries the full URL with its query, but never the token or the body.
  apiLogger().notice(spec.method + " " + request.url.string() + " -> " + std::to_string(result.response.statusCode) +
                     " [" + std::to_string(result.body.size()) + " bytes]");
  return result;
}

TokenPair APIClient::refreshTokens() const {
  try {
    return refresher_->refreshNow().tokens;
  } catch (...) {
    // A refresh the service rejects with 401 means the session is over. Any other refresh failure
    // is reported as unauthorized.
    if (isRejectedWith401(std::current_exception())) throw OrvaneAPIRequestError::sessionExpired();
    throw OrvaneAPIRequestError::unauthorized();
  }
}

OrvaneAPIRequestError APIClient::errorForFailedAnswer(const std::string& body, int statusCode) {
  try {
    return OrvaneAPIRequestError::api(json::decodeBytes<APIErrorPayload>(body));
  } catch (const json::DecodingError&) {
    // An undecodable body with status 502 gives serverError(502); with status 404 it gives
    // invalidResponse.
    if (statusCode >= 500) return OrvaneAPIRequestError::serverError(statusCode);
    return OrvaneAPIRequestError::invalidResponse();
  }
}

}  // namespace orvane
