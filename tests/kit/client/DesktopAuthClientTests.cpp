/*
 * Tests drive DesktopAuthClient against the scripted test service in NetworkFixture. They cover
 * the PKCE sign-in exchange, token refresh, logout, and the error each kind of unusable answer
 * raises. The service records every request, so tests check bodies and headers afterwards.
 */
#include "kit/client/DesktopAuthClient.h"

#include <gtest/gtest.h>

#include "testing/ClientStack.h"
#include "kit/client/PKCE.h"

namespace orvane {
namespace {

using testing::ScriptedResponse;

TEST(DesktopAuthClient, SignsInWithPKCEAndRefreshRotatesThePair) {
  test::NetworkFixture f;
  PKCE pkce = PKCE::generate();
  const std::string code = f.service.issueAuthCode("u1", pkce.challenge);

  AuthResult signedIn = f.auth.exchange(code, pkce.verifier);
  EXPECT_EQ(signedIn.user, (OrvaneUser{"u1", "u1@example.com"}));
  // The exchange body is compared as exact text, with code before codeVerifier.
  EXPECT_EQ(f.service.requests("POST", "auth/desktop/exchange").at(0).body,
            R"({"code":")" + code + R"(","codeVerifier":")" + pkce.verifier + R"("})");

  // Each refresh returns a new refresh token. The old token is then refused with an api error
  // whose payload carries 401.
  AuthResult refreshed = f.auth.refresh(signedIn.tokens.refreshToken);
  EXPECT_NE(refreshed.tokens.refreshToken, signedIn.tokens.refreshToken);
  try {
    f.auth.refresh(signedIn.tokens.refreshToken);  // rotated away
    FAIL();
  } catch (const DesktopAuthError& e) {
    ASSERT_EQ(e.kind, DesktopAuthError::Kind::api);
    EXPECT_EQ(e.payload->statusCode, 401);
  }

  // After logout, even the newest refresh token no longer refreshes.
  EXPECT_NO_THROW(f.auth.logout(refreshed.tokens.refreshToken, refreshed.tokens.accessToken));
  EXPECT_THROW(f.auth.refresh(refreshed.tokens.refreshToken), DesktopAuthError);

  // No request carries x-quivel-id. Only logout sends Authorization, as a Bearer access token.
  for (const auto& r : f.service.requests()) {
    EXPECT_FALSE(r.header("x-quivel-id"));
    if (r.path != "auth/logout") {
      EXPECT_FALSE(r.header("Authorization"));
    }
  }
  EXPECT_EQ(f.service.requests("POST", "auth/logout").at(0).header("Authorization"),
            "Bearer " + refreshed.tokens.accessToken);
}

// A verifier from a different PKCE pair than the challenge is refused.
TEST(DesktopAuthClient, WrongVerifierIsRefused) {
  test::NetworkFixture f;
  const std::string code = f.service.issueAuthCode("u1", PKCE::generate().challenge);
  EXPECT_THROW(f.auth.exchange(code, PKCE::generate().verifier), DesktopAuthError);
}

// Each case scripts one answer on one path in a fresh fixture and sorts the result. A decoded
// error payload is an api error, and a success answer missing the user or the tokens is
// invalidResponse. A non-JSON 200 body escapes as a raw DecodingError, while a non-JSON error page
// becomes invalidResponse. Logout accepts an empty 204, but a 401 on logout is invalidResponse,
// not api.
TEST(DesktopAuthClient, UnusableAnswers) {
  enum class Outcome { api, invalidResponse, decoderError, success };
  struct Case {
    std::string what;
    std::string path;
    ScriptedResponse answer;
    Outcome outcome;
  } cases[] = {
      {"user without tokens", "auth/desktop/exchange", {200, R"({"data":{"id":"u","email":"e"}})"}, Outcome::invalidResponse},
      {"tokens without user", "auth/desktop/refresh", {200, R"({"metadata":{"access_token":"a","refresh_token":"r"}})"},
       Outcome::invalidResponse},
      {"not JSON", "auth/desktop/exchange", {200, "<html>"}, Outcome::decoderError},
      {"error body", "auth/desktop/refresh", {401, R"({"statusCode":401,"error":"Unauthorized"})"}, Outcome::api},
      {"HTML error page", "auth/desktop/refresh", {502, "<html>bad gateway</html>"}, Outcome::invalidResponse},
      {"logout without content", "auth/logout", {204, ""}, Outcome::success},
      {"logout refused", "auth/logout", {401, R"({"statusCode":401,"error":"Unauthorized"})"}, Outcome::invalidResponse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::NetworkFixture f;
    f.service.script("POST", c.path, c.answer);
    // Every branch returns void so the lambda has one return type; void(...) discards the result
    // of refresh.
    auto call = [&] {
      if (c.path == "auth/logout") return f.auth.logout("r", "a");
      if (c.path == "auth/desktop/refresh") return void(f.auth.refresh("r"));
      f.auth.exchange("code", "verifier");
    };
    try {
      call();
      EXPECT_EQ(c.outcome, Outcome::success);
    } catch (const DesktopAuthError& e) {
      EXPECT_EQ(c.outcome, e.kind == DesktopAuthError::Kind::api ? Outcome::api : Outcome::invalidResponse);
    } catch (const json::DecodingError&) {
      EXPECT_EQ(c.outcome, Outcome::decoderError);
    }
  }
}

}  // namespace
}  // namespace orvane
