/*
 * Checks the fake service's request log. Every request that reaches the service is recorded with
 * its method, path, raw and decoded query, headers and body, whether it was answered or refused.
 * The log can be filtered by method and path, or cleared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "CurlClient.h"
#include "ErrorBody.h"
#include "testing/fakeservice/FakeService.h"

namespace orvane::testing {
namespace {

class RequestLogTest : public ::testing::Test {
 protected:
  FakeService service;
};

TEST_F(RequestLogTest, RecordsQueryHeadersAndBodyAsSent) {
  const std::string url = service.apiBaseURL().appendingPath("auth/desktop/refresh").string() +
                          "?name=a%2Bb&flag&spaced=x%20y&plus=c+d";
  perform({"POST", url, {"X-Trace-Id: abc", "Content-Type: application/json"}, R"({"refreshToken":"rt-1"})"});

  const auto recorded = service.requests("POST", "auth/desktop/refresh");
  ASSERT_EQ(recorded.size(), 1u);
  const RecordedRequest& request = recorded.front();
  // The raw query keeps its percent escapes. The decoded items turn %2B into a plus and %20 into a
  // space but leave a literal plus as it is, and an item without = gets no value rather than an
  // empty one.
  EXPECT_EQ(request.query, "name=a%2Bb&flag&spaced=x%20y&plus=c+d");
  EXPECT_EQ(request.queryItems, (std::vector<url::QueryItem>{
                                    {"name", "a+b"}, {"flag", std::nullopt}, {"spaced", "x y"}, {"plus", "c+d"}}));
  EXPECT_EQ(request.body, R"({"refreshToken":"rt-1"})");
  // header() finds the name regardless of case, while the headers list keeps the spelling the
  // client sent.
  EXPECT_EQ(request.header("x-trace-id"), "abc");
  const auto& headers = request.headers;
  EXPECT_NE(std::find(headers.begin(), headers.end(), std::pair<std::string, std::string>{"X-Trace-Id", "abc"}),
            headers.end());
  // Only what the client sent: nothing the server library adds about the connection.
  EXPECT_EQ(request.header("REMOTE_ADDR"), std::nullopt);
  EXPECT_EQ(request.header("LOCAL_PORT"), std::nullopt);
}

TEST_F(RequestLogTest, KeepsEveryRequestInOrderUntilCleared) {
  // The scripted 500 shows that a request is logged even when its answer is scripted.
  service.script("GET", "quivels", {.status = 500});
  perform({"GET", service.apiBaseURL().appendingPath("quivels").string(), {}, ""});
  perform({"POST", service.apiBaseURL().appendingPath("auth/desktop/refresh").string(), {}, "{}"});
  perform({"GET", service.webBaseURL().appendingPath("elsewhere").string(), {}, ""});

  std::vector<std::string> seen;
  for (const auto& request : service.requests()) seen.push_back(request.method + " " + request.path);
  // Paths under the API base are logged relative to it, while the request to the web base keeps
  // its leading slash.
  EXPECT_EQ(seen, (std::vector<std::string>{"GET quivels", "POST auth/desktop/refresh", "GET /elsewhere"}));
  EXPECT_EQ(service.requests("GET", "quivels").size(), 1u);
  // The filter needs both method and path to match, so the right path under a different method
  // finds nothing.
  EXPECT_TRUE(service.requests("GET", "auth/desktop/refresh").empty());

  service.clearRequests();
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(RequestLogTest, MalformedQueryIsRecordedRawAndRefused) {
  const HttpReply reply = perform({"GET", service.apiBaseURL().string() + "/quivels?x=%zz", {}, ""});

  // A query that fails to decode is refused with 400, yet below it is still logged raw with no
  // decoded items.
  expectErrorBody(reply, 400, "Bad Request");
  const auto recorded = service.requests("GET", "quivels");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded.front().query, "x=%zz");
  EXPECT_TRUE(recorded.front().queryItems.empty());
}

}  // namespace
}  // namespace orvane::testing
