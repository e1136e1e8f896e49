#pragma once

// The account calls of desktop sign-in: code exchange, token refresh and logout. They go
// straight to the URL session, past the rate limiter and the refresher.

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "kit/client/APIErrorPayload.h"
#include "kit/client/AccountRecords.h"
#include "kit/client/OrvaneEnvironment.h"
#include "platform/http/URLSession.h"

namespace orvane {

class DesktopAuthError : public std::exception {
 public:
  enum class Kind { api, invalidResponse };

  static DesktopAuthError api(APIErrorPayload payload);
  static DesktopAuthError invalidResponse();
  const char* what() const noexcept override;

  Kind kind;
  std::optional<APIErrorPayload> payload;  // with `api`

 private:
  explicit DesktopAuthError(Kind k) : kind(k) {}
};

// True for the refresh failure that means the refresh token is no longer valid.
bool isRejectedWith401(const std::exception_ptr& error);

struct AuthResult {
  OrvaneUser user;
  TokenPair tokens;
};

class DesktopAuthClient {
 public:
  DesktopAuthClient(OrvaneEnvironment environment, std::shared_ptr<http::URLSession> urlSession);

  AuthResult exchange(std::string_view code, std::string_view codeVerifier, std::stop_token stop = {}) const;
  // The returned pair replaces the stored one; its refresh token may differ from the one sent.
  AuthResult refresh(std::string_view refreshToken, std::stop_token stop = {}) const;
  void logout(std::string_view refreshToken, std::string_view accessToken, std::stop_token stop = {}) const;

 private:
  AuthResult postAuth(std::string_view path, const json::Value& body, std::stop_token stop) const;
  http::Request jsonPost(std::string_view path, const json::Value& body) const;

  OrvaneEnvironment environment_;
  std::shared_ptr<http::URLSession> urlSession_;
};

}  // namespace orvane
