/*
 * Sends the desktop sign-in calls as JSON POSTs to the API base and turns the answers into results
 * or `DesktopAuthError`. Exchange and refresh share `postAuth`. A non-2xx answer becomes `api`
 * with the decoded error payload, or `invalidResponse` when that body does not decode. A 2xx
 * answer must carry both user data and token metadata. Logout adds a bearer header and maps any
 * non-2xx answer to `invalidResponse`.
 */
#include "kit/client/DesktopAuthClient.h"

#include "kit/client/BearerToken.h"

namespace orvane {
namespace {

// Inclusive 2xx range: 204 succeeds, 199 and 300 fail.
bool isSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

DesktopAuthError DesktopAuthError::api(APIErrorPayload payload) {
  DesktopAuthError e(Kind::api);
  e.payload = std::move(payload);
  return e;
}

DesktopAuthError DesktopAuthError::invalidResponse() { return DesktopAuthError(Kind::invalidResponse); }

const char* DesktopAuthError::what() const noexcept {
  return kind == Kind::api ? "the service refused the sign-in request" : "the service's answer could not be used";
}

// Rethrows so the stored exception can be matched by type. Any exception other than
// `DesktopAuthError` gives false, as does an `api` error without a payload or with a status other
// than 401.
bool isRejectedWith401(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DesktopAuthError& e) {
    return e.kind == DesktopAuthError::Kind::api && e.payload && e.payload->statusCode == 401;
  } catch (...) {
    return false;
  }
}

DesktopAuthClient::DesktopAuthClient(OrvaneEnvironment environment, std::shared_ptr<http::URLSession> urlSession)
    : environment_(std::move(environment)), urlSession_(std::move(urlSession)) {}

http::Request DesktopAuthClient::jsonPost(std::string_view path, const json::Value& body) const {
  http::Request request(environment_.apiBaseURL().appendingPath(path));
  request.method = "POST";
  request.setHeader("Content-Type", "application/json");
  request.body = json::serialize(body);  // an encoding failure leaves before anything is sent
  return request;
}

AuthResult DesktopAuthClient::postAuth(std::string_view path, const json::Value& body, std::stop_token stop) const {
  const http::Result result = urlSession_->send(jsonPost(path, body), stop);
  if (!isSuccess(result.response.statusCode)) {
    APIErrorPayload payload;
    try {
      // Only `json::DecodingError` is caught here. Any other exception from decoding passes to the
      // caller unchanged.
      payload = json::decodeBytes<APIErrorPayload>(result.body);
    } catch (const json::DecodingError&) {
      throw DesktopAuthError::invalidResponse();
    }
    throw DesktopAuthError::api(std::move(payload));
  }
  // A 2xx body that fails to decode throws `json::DecodingError` as is, not `invalidResponse`.
  auto envelope = json::decodeBytes<APIEnvelope<OrvaneUser>>(result.body);
  // A well-formed envelope missing either part is still refused. Both the user and both tokens are
  // needed to build the result.
  if (!envelope.data || !envelope.metadata) throw DesktopAuthError::invalidResponse();
  return AuthResult{std::move(*envelope.data),
                    TokenPair{std::move(envelope.metadata->accessToken), std::move(envelope.metadata->refreshToken)}};
}

AuthResult DesktopAuthClient::exchange(std::string_view code, std::string_view codeVerifier,
                                       std::stop_token stop) const {
  return postAuth("auth/desktop/exchange", {{"code", code}, {"codeVerifier", codeVerifier}}, stop);
}

AuthResult DesktopAuthClient::refresh(std::string_view refreshToken, std::stop_token stop) const {
  return postAuth("auth/desktop/refresh", {{"refreshToken", refreshToken}}, stop);
}

void DesktopAuthClient::logout(std::string_view refreshToken, std::string_view accessToken,
                               std::stop_token stop) const {
  http::Request request = jsonPost("auth/logout", {{"refreshToken", refreshToken}});
  auto authorization = bearerAuthorization(accessToken);
  // With no usable header value, nothing is sent and the call throws.
  if (!authorization) throw DesktopAuthError::invalidResponse();
  request.setHeader("Authorization", std::move(*authorization));
  const http::Result result = urlSession_->send(request, stop);
  if (!isSuccess(result.response.statusCode)) throw DesktopAuthError::invalidResponse();
}

}  // namespace orvane
