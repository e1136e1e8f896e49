#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "CurlClient.h"
#include "ErrorBody.h"
#include "testing/fakeservice/FakeService.h"

namespace orvane::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string headerValue(const HttpReply& reply, const std::string& name) {
  for (const auto& [key, value] : reply.headers) {
    if (key == name) return value;
  }
  return "";
}

class ScriptingTest : public ::testing::Test {
 protected:
  HttpRequest getQuivels() const { return {"GET", service.apiBaseURL().appendingPath("quivels").string(), {}, ""}; }

  FakeService service;
};

TEST_F(ScriptingTest, ScriptedAnswersGoFirstInFirstOutThenTheModelAnswers) {
  service.script("GET", "quivels", {503, R"({"statusCode":503})", {}, milliseconds(0), false});
  service.script("GET", "quivels", {200, "plain", {{"Content-Type", "text/plain"}, {"X-Scripted", "yes"}}});
  service.script("POST", "quivels", {418, "", {}});

  const HttpReply first = perform(getQuivels());
  EXPECT_EQ(first.status, 503);
  EXPECT_EQ(first.body, R"({"statusCode":503})");
  EXPECT_EQ(headerValue(first, "Content-Type"), "application/json; charset=utf-8");

  const HttpReply second = perform(getQuivels());
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, "plain");
  EXPECT_EQ(headerValue(second, "Content-Type"), "text/plain");
  EXPECT_EQ(headerValue(second, "X-Scripted"), "yes");

  expectErrorBody(perform(getQuivels()), 401, "Unauthorized");
  EXPECT_EQ(service.requests("GET", "quivels").size(), 3u);
}

TEST_F(ScriptingTest, DroppedConnectionIsATransportErrorEvenOnAReusedHandle) {
  CurlSession session;
  ASSERT_EQ(session.perform(getQuivels()).status, 401);
  service.clearRequests();

  service.script("GET", "quivels", {.dropConnection = true});
  const HttpReply dropped = session.perform(getQuivels());
  EXPECT_EQ(dropped.code, CURLE_GOT_NOTHING) << curl_easy_strerror(dropped.code);
  // A quiet retry by the client would show as a second request.
  EXPECT_EQ(service.requests().size(), 1u);

  EXPECT_EQ(session.perform(getQuivels()).status, 401);
}

TEST_F(ScriptingTest, DelayHoldsTheAnswerBack) {
  service.script("GET", "quivels", {.status = 202, .delay = milliseconds(300)});

  const auto start = steady_clock::now();
  const HttpReply reply = perform(getQuivels());
  EXPECT_GE(steady_clock::now() - start, milliseconds(300));
  EXPECT_EQ(reply.status, 202);
}

}  // namespace
}  // namespace orvane::testing
