/*
 * Checks that the fake service's quivel list is guarded by a bearer access token. The fixture
 * seeds two users and three quivels, and each test sends a real HTTP request through perform and
 * inspects the status and body. The tests cover the listing filtered to the token's owner, the
 * ways a missing or wrong Authorization header is refused, refusal after expiry until a refresh
 * issues a new token, and 404 answers for unknown routes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CurlClient.h"
#include "ErrorBody.h"
#include "kit/client/ServiceRecords.h"
#include "testing/fakeservice/FakeService.h"

namespace orvane::testing {
namespace {

class ProtectedRouteTest : public ::testing::Test {
 protected:
  // Seeds q1 and q3 for u1 and q2 for u2, so a listing for u1 that shows exactly q1 and q3 proves
  // that other users' quivels are filtered out.
  ProtectedRouteTest() {
    service.addUser("u1", "u1@example.com");
    service.addUser("u2", "u2@example.com");
    service.addQuivel("u1", "q1", "Studio", "studio");
    service.addQuivel("u2", "q2", "Other", "other");
    service.addQuivel("u1", "q3", "Home", "home");
  }

  // Passing std::nullopt sends no Authorization header at all, which is not the same as sending
  // one with an empty token.
  HttpReply getQuivels(std::optional<std::string> authorization) {
    HttpRequest request{"GET", service.apiBaseURL().appendingPath("quivels").string(), {}, ""};
    if (authorization) request.headers.push_back("Authorization: " + *authorization);
    return perform(request);
  }

  FakeService service;
};

TEST_F(ProtectedRouteTest, ListsTheQuivelsOfTheTokensUser) {
  const TokenPair tokens = service.signIn("u1");

  const HttpReply reply = getQuivels("Bearer " + tokens.accessToken);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const auto envelope = json::decode<ListEnvelope<std::vector<QuivelDTO>>>(json::parse(reply.body));
  // The expected order, q1 then q3, matches the order in which the fixture added them.
  EXPECT_EQ(envelope.data, (std::vector<QuivelDTO>{{"q1", "Studio", "studio"}, {"q3", "Home", "home"}}));
}

TEST_F(ProtectedRouteTest, RefusesRequestsWithoutALiveAccessToken) {
  const TokenPair tokens = service.signIn("u1");
  struct Case {
    const char* name;
    std::optional<std::string> authorization;
  };
  // Each case fails a different way: the Basic case carries a live token under the wrong scheme,
  // and the last case has the right scheme with nothing after it.
  const Case cases[] = {
      {"no header", std::nullopt},
      {"unknown token", "Bearer at-unknown"},
      {"other scheme", "Basic " + tokens.accessToken},
      {"no token", "Bearer "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectErrorBody(getQuivels(c.authorization), 401, "Unauthorized");
  }
}

TEST_F(ProtectedRouteTest, ExpiredAccessTokenIsRefusedUntilRefreshed) {
  const TokenPair tokens = service.signIn("u1");
  service.expireAccessTokens();

  expectErrorBody(getQuivels("Bearer " + tokens.accessToken), 401, "Unauthorized");

  const HttpReply refreshed = perform({"POST", service.apiBaseURL().appendingPath("auth/desktop/refresh").string(),
                                       {"Content-Type: application/json"},
                                       R"({"refreshToken":")" + tokens.refreshToken + R"("})"});
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  const auto envelope = json::decode<APIEnvelope<OrvaneUser>>(json::parse(refreshed.body));
  ASSERT_TRUE(envelope.metadata);
  // The lowercase scheme shows the service accepts bearer in any case; the new token comes from
  // the refresh reply's metadata, not from its data.
  EXPECT_EQ(getQuivels("bearer " + envelope.metadata->accessToken).status, 200);
}

TEST_F(ProtectedRouteTest, UnknownRoutesAreNotFound) {
  const std::string origin = service.origin();
  // Each request misses a different way: an unknown path, an unsupported method on a known path, a
  // path outside /api, and /api itself with nothing after it.
  const HttpRequest requests[] = {
      {"GET", origin + "/api/nothing-here", {}, ""},
      {"DELETE", origin + "/api/quivels", {}, ""},
      {"GET", origin + "/outside-the-api", {}, ""},
      {"GET", origin + "/api", {}, ""},
  };
  for (const HttpRequest& request : requests) {
    SCOPED_TRACE(request.method + " " + request.url);
    expectErrorBody(perform(request), 404, "Not Found");
  }
}

}  // namespace
}  // namespace orvane::testing
