/*
 * Tests the fake service's sign-in, refresh and logout routes by sending real HTTP requests
 * through perform and checking replies, tokens and the service's own state. The fixture adds users
 * u1 and u2, posts JSON to paths under the API base, and wraps the exchange and refresh bodies.
 * signedIn turns a 200 envelope into the user plus the token pair from its metadata. Codes come
 * from issueAuthCode or the authorize page, and sessions come from signIn. Every refusal is
 * checked with expectErrorBody for its status and reason.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "CurlClient.h"
#include "ErrorBody.h"
#include "kit/client/AccountRecords.h"
#include "testing/fakeservice/FakeService.h"

namespace orvane::testing {
namespace {

// Challenge computed apart from the service: openssl dgst -sha256 -binary | base64, made URL-safe, "=" dropped.
constexpr const char* verifier = "dBjftJeZ4CVP-mJ92K27uhbUJU1p1r_wW1gFWFOEjXk";
// The two constants only work as a pair: a code issued with this challenge is redeemed by this
// verifier, and appending "x" to the verifier is enough to get a refusal.
constexpr const char* challenge = "ngF5GsXcbwljx6u133FFr3Xht9xooA_DuaX_3QwODtc";

// What a successful exchange or refresh yields: the user from the envelope's data and the tokens
// from its metadata.
struct SignedIn {
  OrvaneUser user;
  TokenPair tokens;
};

class AuthRoutesTest : public ::testing::Test {
 protected:
  // Every test relies on these two accounts and names them by id; they own no tokens until a test
  // signs one in.
  AuthRoutesTest() {
    service.addUser("u1", "u1@example.com");
    service.addUser("u2", "u2@example.com");
  }

  // The URL is the API base plus path. The JSON content type is always sent, and an Authorization
  // header is added only when a bearer is given.
  HttpReply post(const std::string& path, std::string body, std::optional<std::string> bearer = {}) {
    HttpRequest request{"POST", service.apiBaseURL().appendingPath(path).string(), {"Content-Type: application/json"},
                        std::move(body)};
    if (bearer) request.headers.push_back("Authorization: Bearer " + *bearer);
    return perform(request);
  }

  // The code and verifier are pasted into the JSON unescaped, so the helpers expect values with no
  // quote or backslash.
  HttpReply exchange(const std::string& code, const std::string& codeVerifier) {
    return post("auth/desktop/exchange", R"({"code":")" + code + R"(","codeVerifier":")" + codeVerifier + R"("})");
  }
  HttpReply refresh(const std::string& refreshToken) {
    return post("auth/desktop/refresh", R"({"refreshToken":")" + refreshToken + R"("})");
  }

  // A non-200 reply or one missing data or metadata records a test failure and returns an empty
  // SignedIn, so the calling test goes on rather than crashing.
  static SignedIn signedIn(const HttpReply& reply) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    const auto envelope = json::decode<APIEnvelope<OrvaneUser>>(json::parse(reply.body));
    EXPECT_TRUE(envelope.data && envelope.metadata) << reply.body;
    if (!envelope.data || !envelope.metadata) return {};
    return {*envelope.data, {envelope.metadata->accessToken, envelope.metadata->refreshToken}};
  }

  FakeService service;
};

// The second exchange of the same code gets 401: an issued code redeems once.
TEST_F(AuthRoutesTest, ExchangeOfAnIssuedCodeSignsInOnce) {
  const std::string code = service.issueAuthCode("u1", challenge);

  const SignedIn session = signedIn(exchange(code, verifier));
  EXPECT_EQ(session.user, (OrvaneUser{"u1", "u1@example.com"}));
  EXPECT_FALSE(session.tokens.accessToken.empty());
  EXPECT_FALSE(session.tokens.refreshToken.empty());
  EXPECT_NE(session.tokens.accessToken, session.tokens.refreshToken);
  EXPECT_EQ(service.userForAccessToken(session.tokens.accessToken), "u1");

  expectErrorBody(exchange(code, verifier), 401, "Unauthorized");
}

// The web page signs in the named account: its redirect carries the state and a code that only
// the verifier of the page's challenge redeems.
TEST_F(AuthRoutesTest, AuthorizePageRedirectsToTheAppWithACodeForTheChallenge) {
  // Loads the web authorize page with the query appended directly to "desktop/authorize/".
  const auto page = [&](const std::string& query) {
    return perform({"GET", service.webBaseURL().appendingPath("desktop/authorize/").string() + query, {}, ""});
  };
  // The state is sent percent-encoded ("s%2F1") and has to come back unchanged in the redirect, as
  // codeOf's prefix expects.
  const std::string good = std::string("?challenge=") + challenge + "&state=s%2F1&device=My%20Laptop";

  // Before setAuthorizingUser names an account, even a well-formed request is refused with 403.
  EXPECT_EQ(page(good).status, 403) << "no account named yet";
  service.setAuthorizingUser("u2");
  // A missing challenge, a missing state, or an empty challenge each gives 400.
  for (const char* bad : {"?state=s1", "?challenge=c", "?challenge=&state=s"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(page(bad).status, 400);
  }

  // Takes the Location header in either case and strips the fixed prefix. If the prefix is absent
  // it records a failure and returns "", and exchanging "" is refused.
  const auto codeOf = [](const HttpReply& reply) {
    EXPECT_EQ(reply.status, 302);
    std::string location;
    for (const auto& [name, value] : reply.headers)
      if (name == "Location" || name == "location") location = value;
    const std::string prefix = "orvane-desktop://auth/callback?state=s%2F1&code=";
    EXPECT_TRUE(location.starts_with(prefix)) << location;
    return location.starts_with(prefix) ? location.substr(prefix.size()) : std::string();
  };

  // A code spent with a wrong verifier is refused. The next page load gives a fresh code that
  // still signs in u2, and only once.
  expectErrorBody(exchange(codeOf(page(good)), std::string(verifier) + "x"), 401, "Unauthorized");
  const std::string code = codeOf(page(good));
  EXPECT_EQ(signedIn(exchange(code, verifier)).user.id, "u2");
  expectErrorBody(exchange(code, verifier), 401, "Unauthorized");
}

// A failed exchange also consumes the code: the right verifier afterwards gets 401 too.
TEST_F(AuthRoutesTest, WrongVerifierIsRefusedAndUsesTheCodeUp) {
  const std::string code = service.issueAuthCode("u1", challenge);

  expectErrorBody(exchange(code, std::string(verifier) + "x"), 401, "Unauthorized");
  expectErrorBody(exchange(code, verifier), 401, "Unauthorized");
}

// Refresh replaces both tokens and invalidates the old access token. refreshCount counts only
// successful refreshes, so the refused reuse of the old refresh token leaves it at 1.
TEST_F(AuthRoutesTest, RefreshRotatesThePairAndRetiresTheOldOne) {
  const TokenPair old = service.signIn("u1");

  const SignedIn rotated = signedIn(refresh(old.refreshToken));
  EXPECT_EQ(rotated.user.id, "u1");
  EXPECT_NE(rotated.tokens.accessToken, old.accessToken);
  EXPECT_NE(rotated.tokens.refreshToken, old.refreshToken);
  EXPECT_EQ(service.refreshCount(), 1);
  EXPECT_EQ(service.userForAccessToken(rotated.tokens.accessToken), "u1");
  EXPECT_EQ(service.userForAccessToken(old.accessToken), std::nullopt);

  expectErrorBody(refresh(old.refreshToken), 401, "Unauthorized");
  EXPECT_EQ(service.refreshCount(), 1);

  signedIn(refresh(rotated.tokens.refreshToken));
  EXPECT_EQ(service.refreshCount(), 2);
}

// Two sign-ins of one user are separate sessions. Logout with one session's bearer and refresh
// token gives 204 with an empty body and ends only that session; the other still resolves and
// refreshes.
TEST_F(AuthRoutesTest, LogoutEndsOnlyItsOwnSession) {
  const TokenPair ended = service.signIn("u1");
  const TokenPair other = service.signIn("u1");

  const HttpReply reply = post("auth/logout", R"({"refreshToken":")" + ended.refreshToken + R"("})", ended.accessToken);
  EXPECT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 204);
  EXPECT_TRUE(reply.body.empty());

  EXPECT_EQ(service.userForAccessToken(ended.accessToken), std::nullopt);
  expectErrorBody(refresh(ended.refreshToken), 401, "Unauthorized");
  EXPECT_EQ(service.userForAccessToken(other.accessToken), "u1");
  signedIn(refresh(other.refreshToken));
}

// u1's bearer paired with u2's refresh token gets 401, and u2's session keeps working.
TEST_F(AuthRoutesTest, LogoutCannotEndAnotherUsersSession) {
  const TokenPair mine = service.signIn("u1");
  const TokenPair theirs = service.signIn("u2");

  expectErrorBody(post("auth/logout", R"({"refreshToken":")" + theirs.refreshToken + R"("})", mine.accessToken), 401,
                  "Unauthorized");
  EXPECT_EQ(service.userForAccessToken(theirs.accessToken), "u2");
}

// Malformed bodies give 400; unknown codes, tokens or bearers and a missing bearer give 401. The
// final check shows that none of the refused logouts ended the live session they named.
TEST_F(AuthRoutesTest, RefusalsCarryTheErrorBody) {
  const TokenPair live = service.signIn("u1");
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    std::optional<std::string> bearer;
    long status;
    const char* reason;
  };
  const Case cases[] = {
      {"exchange, body not JSON", "auth/desktop/exchange", "code=1", {}, 400, "Bad Request"},
      {"exchange, no verifier", "auth/desktop/exchange", R"({"code":"x"})", {}, 400, "Bad Request"},
      {"exchange, unknown code", "auth/desktop/exchange", R"({"code":"x","codeVerifier":"y"})", {}, 401,
       "Unauthorized"},
      {"refresh, token not a string", "auth/desktop/refresh", R"({"refreshToken":7})", {}, 400, "Bad Request"},
      {"refresh, unknown token", "auth/desktop/refresh", R"({"refreshToken":"rt-x"})", {}, 401, "Unauthorized"},
      {"logout, no bearer", "auth/logout", R"({"refreshToken":")" + live.refreshToken + R"("})", {}, 401,
       "Unauthorized"},
      {"logout, unknown bearer", "auth/logout", R"({"refreshToken":")" + live.refreshToken + R"("})", "at-x", 401,
       "Unauthorized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectErrorBody(post(c.path, c.body, c.bearer), c.status, c.reason);
  }
  EXPECT_EQ(service.userForAccessToken(live.accessToken), "u1");
}

}  // namespace
}  // namespace orvane::testing
