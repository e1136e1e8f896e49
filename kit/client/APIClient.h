#pragma once

// The one way the kit reaches the service's REST API. Every request waits for a rate-limit
// permit, loads the token pair, goes out with a bearer token and the quivel header, and on
// HTTP 401 refreshes once and goes out once more. Immutable; shared by all tasks of a process.

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "kit/client/APIErrorPayload.h"
#include "kit/client/APIPath.h"
#include "kit/client/AccountRecords.h"
#include "kit/client/OrvaneEnvironment.h"
#include "kit/client/RateLimiter.h"
#include "kit/client/ServiceRecords.h"
#include "kit/client/TokenRefresher.h"
#include "kit/client/TokenStore.h"
#include "platform/http/URLSession.h"
#include "platform/json/JSON.h"
#include "platform/url/URL.h"

namespace orvane {

class OrvaneAPIRequestError : public std::exception {
 public:
  enum class Kind { api, serverError, unauthorized, sessionExpired, invalidResponse };

  static OrvaneAPIRequestError api(APIErrorPayload payload);
  static OrvaneAPIRequestError serverError(int statusCode);
  static OrvaneAPIRequestError unauthorized() { return OrvaneAPIRequestError(Kind::unauthorized); }
  static OrvaneAPIRequestError sessionExpired() { return OrvaneAPIRequestError(Kind::sessionExpired); }
  static OrvaneAPIRequestError invalidResponse() { return OrvaneAPIRequestError(Kind::invalidResponse); }
  const char* what() const noexcept override;

  Kind kind;
  std::optional<APIErrorPayload> payload;  // with `api`
  int statusCode = 0;                      // with `serverError`

 private:
  explicit OrvaneAPIRequestError(Kind k) : kind(k) {}
};

// True for the service's own refusal of a request: an error body with a status from 400 to 499,
// other than 429. Sending the same request again cannot succeed.
bool isClientRefusal(const std::exception_ptr& error);

using HeaderList = http::HeaderList;
using QueryItems = std::vector<url::QueryItem>;

// One request, relative to the API base URL. A path that cannot form a URL (an id "." or "..")
// fails the request with invalidResponse before anything is sent.
struct RequestSpec {
  APIPath path;
  std::string method;
  std::optional<std::string> quivelId;
  QueryItems query;
  HeaderList headers;
  std::optional<std::string> body;  // JSON
};

class APIClient {
 public:
  APIClient(OrvaneEnvironment environment, std::shared_ptr<http::URLSession> urlSession, TokenStore tokenStore,
            std::shared_ptr<TokenRefresher> refresher, std::shared_ptr<RateLimiter> rateLimiter);

  TokenRefresher& refresher() const { return *refresher_; }
  const OrvaneEnvironment& environment() const { return environment_; }

  template <class T>
  APIEnvelope<T> get(APIPath path, std::optional<std::string> quivelId = {}, QueryItems query = {},
                     HeaderList headers = {}, std::stop_token stop = {}) const {
    return execute<APIEnvelope<T>>(RequestSpec{std::move(path), "GET", std::move(quivelId), std::move(query), std::move(headers), {}},
                                   stop);
  }

  template <class T>
  ListEnvelope<T> getList(APIPath path, std::optional<std::string> quivelId = {}, QueryItems query = {},
                          HeaderList headers = {}, std::stop_token stop = {}) const {
    return execute<ListEnvelope<T>>(
        RequestSpec{std::move(path), "GET", std::move(quivelId), std::move(query), std::move(headers), {}}, stop);
  }

  template <class T, class Body>
  APIEnvelope<T> post(APIPath path, std::optional<std::string> quivelId, QueryItems query, const Body& body,
                      std::stop_token stop = {}) const {
    return withBody<T>("POST", std::move(path), std::move(quivelId), std::move(query), body, stop);
  }

  template <class T, class Body>
  APIEnvelope<T> patch(APIPath path, std::optional<std::string> quivelId, QueryItems query, const Body& body,
                       std::stop_token stop = {}) const {
    return withBody<T>("PATCH", std::move(path), std::move(quivelId), std::move(query), body, stop);
  }

  // DELETE, which carries its JSON body like the others.
  template <class T, class Body>
  APIEnvelope<T> del(APIPath path, std::optional<std::string> quivelId, QueryItems query, const Body& body,
                     std::stop_token stop = {}) const {
    return withBody<T>("DELETE", std::move(path), std::move(quivelId), std::move(query), body, stop);
  }

  // Sends the request; looks at no status but 401.
  http::Result send(const RequestSpec& spec, std::stop_token stop = {}) const;

  // The envelope of a success answer, or the request error the answer stands for.
  template <class Envelope>
  static Envelope decodeResponse(const std::string& body, const http::Response& response) {
    if (response.statusCode >= 200 && response.statusCode <= 299) {
      try {
        return json::decodeBytes<Envelope>(body);
      } catch (const json::DecodingError&) {
        throw OrvaneAPIRequestError::invalidResponse();
      }
    }
    throw errorForFailedAnswer(body, response.statusCode);
  }

 private:
  static OrvaneAPIRequestError errorForFailedAnswer(const std::string& body, int statusCode);

  template <class Envelope>
  Envelope execute(const RequestSpec& spec, std::stop_token stop) const {
    http::Result result = send(spec, stop);
    return decodeResponse<Envelope>(result.body, result.response);
  }

  template <class T, class Body>
  APIEnvelope<T> withBody(const char* method, APIPath path, std::optional<std::string> quivelId,
                          QueryItems query, const Body& body, std::stop_token stop) const {
    std::string bytes = json::encodeBytes(body);  // a failure leaves before any permit is taken
    return execute<APIEnvelope<T>>(
        RequestSpec{std::move(path), method, std::move(quivelId), std::move(query), {}, std::move(bytes)}, stop);
  }

  url::URL requestURL(const RequestSpec& spec) const;
  http::Result perform(const RequestSpec& spec, const std::string& accessToken, std::stop_token stop) const;
  TokenPair refreshTokens() const;

  const OrvaneEnvironment environment_;
  const std::shared_ptr<http::URLSession> urlSession_;
  const TokenStore tokenStore_;
  const std::shared_ptr<TokenRefresher> refresher_;
  const std::shared_ptr<RateLimiter> rateLimiter_;
};

}  // namespace orvane
