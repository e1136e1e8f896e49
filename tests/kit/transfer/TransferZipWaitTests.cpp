/*
 * Tests transfers.waitForZip, which polls a transfer until its zip_key is not null and then
 * returns the share link, and TransferShareLink::url, which builds that link. Sleeps go through
 * the fixture's fake clock, so waits run at once and their lengths are recorded. scriptPoll queues
 * one poll answer per call, and the answers are used in order. The tests fix the poll count
 * against the timeout, check deadline arithmetic at the ends of the range, map poll failures, and
 * cancel through the stop token.
 */
#include <gtest/gtest.h>

#include "TransferFixture.h"
#include "kit/transfer/TransferShareLink.h"
#include "platform/concurrency/Cancellation.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Kind = TransferError::Kind;
using testing::ScriptedResponse;

struct TransferZipWaitTests : ::testing::Test, test::TransferFixture {
  std::string id = "t1";

  // zipKey is inserted as raw JSON, so callers pass null or a quoted string.
  void scriptPoll(const std::string& zipKey) {
    service.script("POST", "transfers/" + id,
                   ScriptedResponse{200, R"({"data":{"transfer":{"id":"t1","zip_key":)" + zipKey + "}}}"});
  }
  url::URL wait(std::chrono::nanoseconds every, std::chrono::nanoseconds timeout,
                std::optional<std::string> password = std::nullopt, std::stop_token stop = {}) {
    // The base URL's path is cleared before it is passed in.
    return transfers.waitForZip(id, url::URL::parse("https://orvane.app")->withPath(""), "acme", password, every,
                                timeout, stop);
  }
  std::size_t polls() const { return service.requests("POST", "transfers/" + id).size(); }
};

TEST_F(TransferZipWaitTests, PollsUntilTheArchiveExistsThenGivesTheShareLink) {
  scriptPoll("null");
  scriptPoll("null");
  scriptPoll(R"("")");  // any key counts, the empty one too
  EXPECT_EQ(wait(5s, 60s, "s3cret").string(), "https://acme.orvane.app/download/t1");
  EXPECT_EQ(polls(), 3u);
  // Two not-ready polls give two sleeps of the interval, with no sleep after the ready poll.
  EXPECT_EQ(clock->sleeps(), (std::vector<std::chrono::nanoseconds>{5s, 5s}));
  for (const auto& poll : service.requests("POST", "transfers/t1")) {
    // The password goes in every poll body.
    EXPECT_EQ(poll.body, R"({"password":"s3cret"})");
    EXPECT_EQ(poll.header("x-quivel-id"), std::nullopt);
  }
}

TEST_F(TransferZipWaitTests, TheDeadlineIsLookedAtOnlyAfterAPollThatWasNotReady) {
  struct Case {
    std::chrono::nanoseconds every, timeout;
    std::size_t polls;
  };
  // With every = 5s, polls happen at 0, 5, 10 and 15 seconds. A timeout of 12s ends the wait after
  // the fourth poll, and 10s ends it after the third, so reaching the deadline exactly counts as
  // timed out. A zero or negative timeout still allows one poll.
  for (const Case& c : std::vector<Case>{{5s, 12s, 4}, {5s, 0s, 1}, {5s, -3s, 1}, {5s, 10s, 3}}) {
    service.clearRequests();
    // One spare answer is queued, so a poll too many would still be answered and would show up in
    // the count.
    for (std::size_t i = 0; i < c.polls + 1; ++i) scriptPoll("null");
    EXPECT_EQ(test::transferErrorOf([&] { wait(c.every, c.timeout); }), Kind::zipTimeout);
    EXPECT_EQ(polls(), c.polls) << c.timeout.count();
  }
  // Without a password, the poll body is {}.
  EXPECT_EQ(service.requests("POST", "transfers/t1").back().body, "{}");
}

TEST_F(TransferZipWaitTests, TimeOutsAtTheEndsOfTheRangeHoldInsteadOfWrappingAround) {
  clock->advance(24h);  // a clock that has run a while: now + the largest span would wrap
  for (int i = 0; i < 3; ++i) scriptPoll("null");
  scriptPoll(R"("zip")");
  // With the largest timeout, the deadline holds at the latest time instead of wrapping into the
  // past, so waiting goes on until the fourth poll finds the key.
  EXPECT_EQ(wait(5s, std::chrono::nanoseconds::max()).string(), "https://acme.orvane.app/download/t1");
  EXPECT_EQ(polls(), 4u);

  service.clearRequests();
  scriptPoll("null");
  // With the smallest timeout, the deadline holds at the earliest time and the wait ends after a
  // single poll.
  EXPECT_EQ(test::transferErrorOf([&] { wait(5s, std::chrono::nanoseconds::min()); }), Kind::zipTimeout);
  EXPECT_EQ(polls(), 1u);
}

TEST_F(TransferZipWaitTests, ANotFoundPollMeansTheArchiveFailedAndOtherFailuresEndTheWait) {
  scriptPoll("null");
  scriptPoll("null");
  // A 404 while polling means building the archive failed.
  service.scriptError("POST", "transfers/t1", 404);
  EXPECT_EQ(test::transferErrorOf([&] { wait(1s, 1h); }), Kind::zipFailed);
  EXPECT_EQ(polls(), 3u);

  // Error codes map as they do elsewhere, and a 503 with no code becomes Kind::api.
  service.scriptError("POST", "transfers/t1", 409, "TRANSFER_UPLOAD_CANCELLED");
  EXPECT_EQ(test::transferErrorOf([&] { wait(1s, 1h); }), Kind::cancelled);
  service.scriptError("POST", "transfers/t1", 503);
  EXPECT_EQ(test::transferErrorOf([&] { wait(1s, 1h); }), Kind::api);
  // A server error without an error body passes unchanged.
  service.script("POST", "transfers/t1", ScriptedResponse{503, "unavailable", {{"Content-Type", "text/plain"}}});
  // A body that is not JSON passes as a raw request error.
  EXPECT_THROW(wait(1s, 1h), OrvaneAPIRequestError);
  // 3 + 1 + 1 + 1 = 6 polls in all, because each failure ends the wait at once.
  EXPECT_EQ(polls(), 6u);
}

TEST_F(TransferZipWaitTests, CancellingTheWaiterIsTheTasksOwnCancellation) {
  std::stop_source stop;
  // A stop requested beforehand throws CancellationError before any poll.
  stop.request_stop();
  EXPECT_THROW(wait(1s, 1h, std::nullopt, stop.get_token()), CancellationError);
  EXPECT_EQ(polls(), 0u);

  std::stop_source whileAsleep;
  // The stop is requested during the first sleep, so the wait ends without a second poll.
  clock->onSleep([&] { whileAsleep.request_stop(); });
  scriptPoll("null");
  EXPECT_THROW(wait(1s, 1h, std::nullopt, whileAsleep.get_token()), CancellationError);
  EXPECT_EQ(polls(), 1u);
}

TEST_F(TransferZipWaitTests, TheFakeServiceMakesTheArchiveAfterTheChosenNumberOfPolls) {
  // The fake reports the archive ready on the third poll of a completed transfer.
  service.setZipReadyAfterPolls(3);
  id = transfers.generateId(3, "q1", {});
  const auto file = transfers.uploadLocalFile(this->file("a.txt", "abc"), std::nullopt, id, nullptr, 1024, 1024, {});
  transfers.complete(id, "q1", {}, {}, {file}, {});
  EXPECT_EQ(wait(2s, 1min).string(), "https://acme.orvane.app/download/" + id);
  EXPECT_EQ(polls(), 3u);

  const std::string failing = transfers.generateId(3, "q1", {});
  service.failZip(failing);
  EXPECT_EQ(test::transferErrorOf([&] {
              transfers.waitForZip(failing, service.webBaseURL(), "acme", std::nullopt, 1s, 1min, {});
            }),
            Kind::zipFailed);
}

TEST(TransferShareLinkTests, TheLinkIsOnTheQuivelsHostOnlyWhenTheUserNameIsAHostLabel) {
  struct Case {
    std::string base, username, id, link;
  };
  // With a username that is a host label, the link moves to that subdomain and keeps the port and
  // query but drops the base path. With an empty or non-label username, the base host and path
  // stay. The id is percent-encoded so it stays one path segment.
  const std::vector<Case> cases = {
      {"https://orvane.app", "acme", "t1", "https://acme.orvane.app/download/t1"},
      {"https://orvane.app:8443/web/?ref=x", "acme", "t1", "https://acme.orvane.app:8443/download/t1?ref=x"},
      {"https://orvane.app", "", "t1", "https://orvane.app/download/t1"},
      {"https://orvane.app/web", "", "t1", "https://orvane.app/web/download/t1"},
      // A user name that is no DNS label never names the host.
      {"https://orvane.app", "evil.com/x", "t1", "https://orvane.app/download/t1"},
      {"https://orvane.app", "a b", "t1", "https://orvane.app/download/t1"},
      // The id stays one path segment.
      {"https://orvane.app", "acme", "../a/b", "https://acme.orvane.app/download/..%2Fa%2Fb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TransferShareLink::url(c.id, *url::URL::parse(c.base), c.username).string(), c.link) << c.base;
  }
}

}  // namespace
}  // namespace orvane
