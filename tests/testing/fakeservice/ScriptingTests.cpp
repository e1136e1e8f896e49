/*
 * Exercises the fake service's ways of steering answers: scripted replies queued per method and
 * path, dropped connections, delays, gates that hold requests matching a pattern, and a stall that
 * holds every request until the test carries each one out or drops it. Requests run on std::async
 * threads, so the test thread can watch the held count and release requests in an order it
 * chooses. Once the scripts and holds are used up, the service's own model answers; for an
 * unauthenticated quivel list that answer is 401.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "CurlClient.h"
#include "ErrorBody.h"
#include "testing/fakeservice/FakeService.h"

namespace orvane::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Returns the first header whose name matches exactly, case included, or an empty string when none
// matches.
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
  // Scripts queue per method and path: the two GET scripts answer the first two GETs in order, and
  // the POST script never fires because no POST is sent.
  service.script("GET", "quivels", {503, R"({"statusCode":503})", {}, milliseconds(0), false});
  service.script("GET", "quivels", {200, "plain", {{"Content-Type", "text/plain"}, {"X-Scripted", "yes"}}});
  service.script("POST", "quivels", {418, "", {}});

  const HttpReply first = perform(getQuivels());
  EXPECT_EQ(first.status, 503);
  EXPECT_EQ(first.body, R"({"statusCode":503})");
  // A scripted reply with no headers gets a JSON content type by default, while one that sets
  // Content-Type keeps its own.
  EXPECT_EQ(headerValue(first, "Content-Type"), "application/json; charset=utf-8");

  const HttpReply second = perform(getQuivels());
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, "plain");
  EXPECT_EQ(headerValue(second, "Content-Type"), "text/plain");
  EXPECT_EQ(headerValue(second, "X-Scripted"), "yes");

  // With the queue empty the model answers, and because the request carries no token that answer
  // is 401; all three requests were logged.
  expectErrorBody(perform(getQuivels()), 401, "Unauthorized");
  EXPECT_EQ(service.requests("GET", "quivels").size(), 3u);
}

TEST_F(ScriptingTest, DroppedConnectionIsATransportErrorEvenOnAReusedHandle) {
  CurlSession session;
  // This first request opens a connection that the session keeps, so the dropped request below
  // travels over the same handle.
  ASSERT_EQ(session.perform(getQuivels()).status, 401);
  service.clearRequests();

  service.script("GET", "quivels", {.dropConnection = true});
  const HttpReply dropped = session.perform(getQuivels());
  // CURLE_GOT_NOTHING means the server closed the connection without sending any reply.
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

TEST_F(ScriptingTest, AGateHoldsMatchingRequestsUntilLetGo) {
  // The trailing * makes the gate match any GET whose path starts with quiv.
  const auto gate = service.gate("GET", "quiv*");
  service.script("GET", "quivels", {.status = 202});
  std::vector<std::future<HttpReply>> replies;
  for (int i = 0; i < 3; ++i) replies.push_back(std::async(std::launch::async, [&] { return perform(getQuivels()); }));
  ASSERT_TRUE(gate->waitUntilHeld(3));
  EXPECT_EQ(service.requests("GET", "quivels").size(), 3u);  // recorded while held

  // Another path passes by.
  EXPECT_EQ(perform({"GET", service.apiBaseURL().appendingPath("workspaces").string(), {}, ""}).status, 401);

  gate->release(1);
  // answered starts at replies.size(), meaning none yet; the loop waits 10 ms on each future in
  // turn until one is ready and then stores its index.
  std::size_t answered = replies.size();
  while (answered == replies.size()) {
    for (std::size_t i = 0; i < replies.size() && answered == replies.size(); ++i) {
      if (replies[i].wait_for(milliseconds(10)) == std::future_status::ready) answered = i;
    }
  }
  // Only one request was let go, so it alone consumed the scripted 202.
  EXPECT_EQ(replies[answered].get().status, 202);  // the scripted answer went to the one let go
  EXPECT_EQ(gate->held(), 2);

  gate->open();
  for (auto& reply : replies) {
    // valid() skips the future already read by get() above; the other two are answered by the
    // model once the gate opens.
    if (reply.valid()) {
      EXPECT_EQ(reply.get().status, 401);
    }
  }
  EXPECT_EQ(perform(getQuivels()).status, 401);  // an open gate holds nothing
  // Four arrivals: the three held requests and the one sent after open; the workspaces request is
  // not counted because it did not match.
  EXPECT_EQ(gate->arrived(), 4);
  EXPECT_EQ(gate->mostHeldAtOnce(), 3);
}

// A stalled service holds every method and path; the test carries the held requests out in an
// order of its own, each answered before carryOut returns.
TEST_F(ScriptingTest, AStallHoldsEveryRequestAndCarriesThemOutInTheChosenOrder) {
  const auto stall = service.stall();
  service.script("GET", "quivels", {.status = 202});
  auto first = std::async(std::launch::async, [&] { return perform(getQuivels()); });
  ASSERT_TRUE(stall->waitUntilHeld(1));
  const std::string feed = service.apiBaseURL().appendingPath("sync/changes").string();
  auto second = std::async(std::launch::async, [&] { return perform({"POST", feed, {}, "{}"}); });
  ASSERT_TRUE(stall->waitUntilHeld(2));

  const auto held = stall->heldRequests();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].request.method, "GET");
  EXPECT_EQ(held[1].request.method, "POST");
  // Tickets identify held requests. One past the last ticket names nothing, so carryOut gives up
  // after the short wait and returns false.
  EXPECT_FALSE(stall->carryOut(held[1].ticket + 1, milliseconds(10)));  // nothing held under it

  ASSERT_TRUE(stall->carryOut(held[1].ticket));
  EXPECT_EQ(second.wait_for(milliseconds(5000)), std::future_status::ready);
  EXPECT_EQ(first.wait_for(milliseconds(50)), std::future_status::timeout);  // still held
  EXPECT_EQ(stall->held(), 1);
  ASSERT_TRUE(stall->carryOut(held[0].ticket));
  EXPECT_EQ(first.get().status, 202);  // the scripted answer, as it was queued before the stall

  // A dropped request is never carried out: its connection closes and the script stays queued.
  service.script("GET", "quivels", {.status = 203});
  auto dropped = std::async(std::launch::async, [&] { return perform(getQuivels()); });
  ASSERT_TRUE(stall->waitUntilHeld(1));
  ASSERT_TRUE(stall->drop(stall->heldRequests().front().ticket));
  // Status 0 means that no HTTP reply arrived.
  EXPECT_EQ(dropped.get().status, 0);  // no answer
  stall->open();
  // The dropped request did not consume the 203 script, so the first request after open gets it.
  EXPECT_EQ(perform(getQuivels()).status, 203);
}

TEST(FakeServiceGate, ShuttingDownLetsHeldRequestsGo) {
  auto service = std::make_unique<FakeService>();
  const auto gate = service->gate("GET", "quivels");
  const std::string target = service->apiBaseURL().appendingPath("quivels").string();
  auto reply = std::async(std::launch::async, [&] { return perform({"GET", target, {}, ""}); });
  ASSERT_TRUE(gate->waitUntilHeld(1));
  service.reset();  // returns: the held handler is let go
  // get() returns only once the client's request has ended; the reply's content is not checked.
  reply.get();
}

}  // namespace
}  // namespace orvane::testing
