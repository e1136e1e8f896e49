/*
 * Tests drive APIClient through a NetworkFixture that joins a client to a scripted fake service, a
 * token store, a refresher and a rate limiter that counts permits. Each test queues answers by
 * method and path, calls get, post, patch, del or getList, then checks the recorded requests, the
 * permits taken, captured log lines or the kind of OrvaneAPIRequestError thrown. The fixture is
 * shared across cases only where the queued answers line up one to one with the calls.
 */
#include "kit/client/APIClient.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "testing/ClientStack.h"
#include "platform/log/Log.h"

namespace orvane {
namespace {

using testing::ScriptedResponse;
using Quivels = std::vector<QuivelDTO>;

// A 401 body in the service's error shape, queued wherever an access token must be rejected.
constexpr const char* kUnauthorizedBody = R"({"statusCode":401,"error":"Unauthorized","message":"expired"})";

// A one-field record; fields() maps it to JSON, so Body{"n"} encodes as {"name":"n"}.
struct Body {
  std::string name;
  static constexpr auto fields() { return std::make_tuple(record::field("name", &Body::name)); }
};

TEST(APIClient, RequestFrame) {
  test::NetworkFixture f;
  // Three GET answers, then one each for POST, PATCH and DELETE, match the six calls below.
  for (int i = 0; i < 3; ++i) f.service.script("GET", "probe", {200, R"({"data":"ok"})"});
  for (const char* method : {"POST", "PATCH", "DELETE"}) f.service.script(method, "probe", {200, R"({})"});

  f.client.get<std::string>("probe");
  // Query items keep their order and are percent-encoded: "x+y z" is sent as x%2By%20z, and a
  // nullopt value sends the bare key "a". The quivel id "q1" travels as the x-quivel-id header.
  f.client.get<std::string>("probe", "q1", {{"b", "x+y z"}, {"a", std::nullopt}});
  // Headers passed by the caller take the place of the client's own Authorization and
  // Content-Type.
  f.client.get<std::string>("probe", {}, {}, {{"Authorization", "Custom 1"}, {"Content-Type", "text/plain"}});
  f.client.post<std::string>("probe", "q1", {}, Body{"n"});
  f.client.patch<std::string>("probe", {}, {}, Body{"n"});
  f.client.del<std::string>("probe", {}, {}, Body{"n"});

  auto requests = f.service.requests();
  ASSERT_EQ(requests.size(), 6u);
  const auto& plain = requests[0];
  EXPECT_EQ(plain.query, "");
  EXPECT_EQ(plain.body, "");
  EXPECT_FALSE(plain.header("x-quivel-id"));
  EXPECT_FALSE(plain.header("Content-Type"));
  EXPECT_EQ(plain.header("Authorization"), "Bearer " + f.tokens.load()->accessToken);

  EXPECT_EQ(requests[1].query, "b=x%2By%20z&a");
  EXPECT_EQ(requests[1].queryItems[0].value, "x+y z");
  EXPECT_EQ(requests[1].header("x-quivel-id"), "q1");
  EXPECT_EQ(requests[2].header("Authorization"), "Custom 1");
  EXPECT_EQ(requests[2].header("Content-Type"), "text/plain");
  for (std::size_t i = 3; i < 6; ++i) {
    SCOPED_TRACE(requests[i].method);
    EXPECT_EQ(requests[i].body, R"({"name":"n"})");
    EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
  }
  EXPECT_EQ(requests[5].method, "DELETE");
  // Every call takes exactly one permit, whatever its method.
  EXPECT_EQ(f.permitsTaken(), 6);
}

TEST(APIClient, AnswersBecomeEnvelopesOrErrors) {
  using Kind = OrvaneAPIRequestError::Kind;
  // One answer per case. A 200 without data succeeds with an empty envelope, while a data object
  // missing the email field is invalidResponse. An HTML 404 is invalidResponse but an HTML 503 is
  // serverError. A JSON error body gives api for either status.
  struct Case {
    int status;
    std::string body;
    std::optional<Kind> error;  // nullopt: success
    bool hasData = false;
  } cases[] = {
      {200, R"({"data":{"id":"u1","email":"e"}})", std::nullopt, true},
      {200, R"({"message":"nothing"})", std::nullopt, false},
      {200, R"({"data":{"id":"u1"}})", Kind::invalidResponse},
      {204, "", Kind::invalidResponse},
      {404, R"({"statusCode":404,"error":"Not Found","message":["no","such"]})", Kind::api},
      {404, "<html>missing</html>", Kind::invalidResponse},
      {503, "<html>down</html>", Kind::serverError},
      {503, R"({"statusCode":503,"error":"Service Unavailable"})", Kind::api},
      {302, "", Kind::invalidResponse},  // a redirect without a target stays an answer
  };
  test::NetworkFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    f.service.script("GET", "me", {c.status, c.body});
    try {
      auto envelope = f.client.get<OrvaneUser>("me");
      EXPECT_FALSE(c.error.has_value());
      EXPECT_EQ(envelope.data.has_value(), c.hasData);
    } catch (const OrvaneAPIRequestError& e) {
      ASSERT_TRUE(c.error.has_value());
      EXPECT_EQ(e.kind, *c.error);
      // A serverError keeps the HTTP status, here always 503.
      if (e.kind == Kind::serverError) {
        EXPECT_EQ(e.statusCode, 503);
      }
      if (e.kind == Kind::api) {
        EXPECT_EQ(e.payload->statusCode, c.status);
      }
    }
  }
  EXPECT_EQ(f.service.requests().size(), std::size(cases));
}

TEST(APIClient, RefreshesOnceAfterA401AndResendsWithTheNewToken) {
  test::NetworkFixture f;
  log::ScopedCapture capture;
  const TokenPair before = *f.tokens.load();
  // The fixture's token is now refused, so the first GET meets a 401 and the client refreshes once
  // and resends.
  f.service.expireAccessTokens();

  auto quivels = f.client.getList<Quivels>("quivels");
  ASSERT_TRUE(quivels.data);
  EXPECT_EQ(quivels.data->at(0).username, "acme");

  const TokenPair after = *f.tokens.load();
  EXPECT_NE(after.accessToken, before.accessToken);
  auto sent = f.service.requests("GET", "quivels");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + before.accessToken);
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + after.accessToken);
  EXPECT_EQ(f.service.refreshCount(), 1);
  // The resend after the refresh takes no second permit.
  EXPECT_EQ(f.permitsTaken(), 1);

  // One log line per attempt, shaped "GET <url> -> 401 [N bytes]" with N at least 1. The loop
  // below checks that no access or refresh token appears in any line.
  auto lines = capture.sink().entries();
  ASSERT_EQ(lines.size(), 2u);
  const std::string url = f.service.apiBaseURL().appendingPath("quivels").string();
  EXPECT_TRUE(std::regex_match(lines[0].message, std::regex("GET " + url + " -> 401 \\[[1-9][0-9]* bytes\\]")))
      << lines[0].message;
  EXPECT_EQ(lines[0].subsystem, "app.orvane.desktop");
  EXPECT_EQ(lines[0].category, "api");
  EXPECT_NE(lines[1].message.find(" -> 200 ["), std::string::npos);
  for (const auto& line : lines) {
    for (const std::string& secret : {before.accessToken, before.refreshToken, after.accessToken, after.refreshToken}) {
      EXPECT_EQ(line.message.find(secret), std::string::npos);
    }
  }
}

TEST(APIClient, RefreshOutcomesDecideTheError) {
  using Kind = OrvaneAPIRequestError::Kind;
  // quivels and refresh are the queued answers, and quivelRequests is how many GETs must reach the
  // service. A second 401 after a good refresh ends as unauthorized after 2 GETs; a refresh
  // refused with 401 ends as sessionExpired after 1.
  struct Case {
    std::string what;
    std::vector<ScriptedResponse> quivels, refresh;
    Kind error;
    std::size_t quivelRequests;
  } cases[] = {
      {"401 again after a good refresh", {{401, kUnauthorizedBody}, {401, kUnauthorizedBody}}, {}, Kind::unauthorized, 2},
      {"refresh rejected with 401", {{401, kUnauthorizedBody}}, {{401, kUnauthorizedBody}}, Kind::sessionExpired, 1},
      {"refresh without a network",
       {{401, kUnauthorizedBody}},
       {{.dropConnection = true}, {.dropConnection = true}},
       Kind::unauthorized,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture per case keeps queued answers and the permit count from carrying over.
    test::NetworkFixture f;
    for (const auto& a : c.quivels) f.service.script("GET", "quivels", a);
    for (const auto& a : c.refresh) f.service.script("POST", "auth/desktop/refresh", a);
    try {
      f.client.getList<Quivels>("quivels");
      ADD_FAILURE() << "succeeded";
    } catch (const OrvaneAPIRequestError& e) {
      EXPECT_EQ(e.kind, c.error);
    }
    EXPECT_EQ(f.service.requests("GET", "quivels").size(), c.quivelRequests);
    EXPECT_EQ(f.permitsTaken(), 1);
  }
}

TEST(APIClient, ConcurrentRequestsMeetingA401ShareOneRefresh) {
  test::NetworkFixture f;
  constexpr int kRequests = 5;
  // Ten answers for ten GETs: the five 401s come first, then five 200s.
  for (int i = 0; i < kRequests; ++i) f.service.script("GET", "quivels", {401, kUnauthorizedBody});
  for (int i = 0; i < kRequests; ++i) f.service.script("GET", "quivels", {200, R"({"data":[]})"});
  // The service holds the refresh until every request has met its 401 and joined it.
  const auto refreshes = f.service.gate("POST", "auth/desktop/refresh");
  {
    // The jthreads join when this block ends, so every request has finished before the checks
    // below.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kRequests; ++i) threads.emplace_back([&] { f.client.getList<Quivels>("quivels"); });
    // The service holds the first refresh; the spin waits until the other four callers have joined
    // it, and only then releases it.
    EXPECT_TRUE(refreshes->waitUntilHeld(1));
    while (f.refresher->joinedCallers() < kRequests - 1) std::this_thread::yield();
    refreshes->open();
  }
  // Only one refresh reaches the service, and each of the five resends carries the renewed token.
  EXPECT_EQ(refreshes->arrived(), 1);
  const auto renewed = f.tokens.load();
  ASSERT_TRUE(renewed.has_value());
  auto sent = f.service.requests("GET", "quivels");
  ASSERT_EQ(sent.size(), 2u * kRequests);
  int resentWithNewToken = 0;
  for (const auto& r : sent) resentWithNewToken += r.header("Authorization") == "Bearer " + renewed->accessToken;
  EXPECT_EQ(resentWithNewToken, kRequests);
}

TEST(APIClient, NothingIsSentWithoutAUsableToken) {
  test::NetworkFixture f;
  // With no token the call fails as unauthorized, yet the permit is taken first, so the count is
  // 1.
  f.tokens.clear();
  try {
    f.client.getList<Quivels>("quivels");
    FAIL();
  } catch (const OrvaneAPIRequestError& e) {
    EXPECT_EQ(e.kind, OrvaneAPIRequestError::Kind::unauthorized);
  }
  EXPECT_EQ(f.permitsTaken(), 1);

  // A token holding CR LF would inject a header, so it is refused before sending; the empty
  // request list covers both calls.
  f.tokens.save({"bad\r\nX-Injected: 1", "r"});
  EXPECT_THROW(f.client.getList<Quivels>("quivels"), OrvaneAPIRequestError);
  EXPECT_TRUE(f.service.requests().empty());
}

TEST(APIClient, UnencodableBodyFailsBeforeAnything) {
  test::NetworkFixture f;
  log::ScopedCapture capture;
  // "\xC3" is a lone UTF-8 lead byte, so encoding fails before a permit, a request or a log line.
  EXPECT_THROW(f.client.post<std::string>("probe", {}, {}, Body{"\xC3"}), json::EncodingError);
  EXPECT_EQ(f.permitsTaken(), 0);
  EXPECT_TRUE(f.service.requests().empty());
  EXPECT_TRUE(capture.sink().entries().empty());
}

TEST(APIClient, AnIdIsOneSegmentAndADotSegmentIsNeverSent) {
  // segment() must keep an id as one path segment, refuse "." and ".." outright, and send a slash
  // inside it encoded.
  struct Case {
    const char* id;
    const char* sentPath;  // as the service decodes it; nullptr: refused before anything is sent
  } cases[] = {
      {".", nullptr},
      {"..", nullptr},
      {"a/../b", "files/a/../b/versions"},  // sent as "a%2F..%2Fb"; unencoded, libcurl would send "files/b/versions"
      {"..a", "files/..a/versions"},
  };
  test::NetworkFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // An answer is queued only for ids expected to be sent, so a refused id that went out would
    // find no scripted answer.
    if (c.sentPath) f.service.script("GET", c.sentPath, {200, R"({"data":"ok"})"});
    const std::size_t sentBefore = f.service.requests().size();
    try {
      f.client.get<std::string>(APIPath("files").segment(c.id).then("versions"));
      EXPECT_TRUE(c.sentPath);
    } catch (const OrvaneAPIRequestError& e) {
      EXPECT_FALSE(c.sentPath);
      EXPECT_EQ(e.kind, OrvaneAPIRequestError::Kind::invalidResponse);
    }
    const auto requests = f.service.requests();
    ASSERT_EQ(requests.size(), sentBefore + (c.sentPath ? 1 : 0));
    if (c.sentPath) {
      EXPECT_EQ(requests.back().path, c.sentPath);
    }
  }
}

TEST(APIClient, AnAnswerNestedTooDeeplyIsInvalid) {
  test::NetworkFixture f;
  // 50,000 nested arrays: the client reports invalidResponse instead of decoding them.
  const std::size_t depth = 50'000;
  f.service.script("GET", "probe", {200, R"({"data":)" + std::string(depth, '[') + std::string(depth, ']') + "}"});
  try {
    f.client.get<JSONValue>("probe");
    ADD_FAILURE() << "decoded";
  } catch (const OrvaneAPIRequestError& e) {
    EXPECT_EQ(e.kind, OrvaneAPIRequestError::Kind::invalidResponse);
  }
}

TEST(APIClient, TransportErrorsPassUnchanged) {
  test::NetworkFixture f;
  log::ScopedCapture capture;
  // A dropped connection reaches the caller as the transport's own URLError, not wrapped, and
  // leaves no log line.
  f.service.script("GET", "quivels", {.dropConnection = true});
  EXPECT_THROW(f.client.getList<Quivels>("quivels"), http::URLError);
  EXPECT_TRUE(capture.sink().entries().empty());
}

}  // namespace
}  // namespace orvane
