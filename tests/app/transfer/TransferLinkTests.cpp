/*
 * Checks how the transfer model handles a link's password and expiry options, against the target's
 * plan and the service's answer. It also checks how a link that arrives after the user moved to
 * another draft is finished, and which code and user message the error catalogue gives each error.
 * The constants are the exact user-facing texts compared with the model's hint and warning. For
 * each option case a fresh environment may cache a plan and a setOptions failure. The test then
 * sends and inspects the recorded service calls, the model's outputs, the clipboard, the notifier
 * and the captured log lines.
 */
#include <gtest/gtest.h>

#include "app/transfer/TransferErrorCatalogue.h"
#include "kit/client/APIClient.h"
#include "kit/transfer/TransferError.h"
#include "platform/http/URLError.h"
#include "platform/log/Log.h"
#include "tests/app/transfer/TransferModelFixture.h"

namespace orvane::test {
namespace {

// Hints ask for an upgrade. Warnings say what the finished link lacks, or that a failure left its
// options unconfirmed.
constexpr const char* passwordHint = "Password protection needs a plan upgrade.";
constexpr const char* expiryHint = "Custom expiration needs a plan upgrade.";
constexpr const char* passwordWarning = "This link is not password protected. Your plan doesn't support it.";
constexpr const char* expiryWarning =
    "This link couldn't get your requested expiration. Your plan doesn't support custom expiration, so the default "
    "expiration applies instead.";
constexpr const char* passwordUnconfirmed =
    "We couldn't confirm the password for this link. It may not be password protected.";
constexpr const char* expiryUnconfirmed =
    "We couldn't confirm the expiration for this link. The default expiration may apply.";

// The options of a draft against the target's plan and the service's answer.
TEST(LinkOptions, OutcomesByPlanAndAnswer) {
  struct Case {
    const char* name;
    std::optional<std::string> password;
    std::optional<std::int64_t> expireDays;
    std::optional<PlanDTO> plan;  // cached before the send; none: not known
    std::exception_ptr answer;    // setOptions fails with it
    bool optionsCalled;
    std::optional<std::string> hint;
    std::optional<std::string> warning;
    bool copiedAndNotified;
    bool logged = false;
  };
  // noPassword is {false, true}, so the first field gates the password and the second the expiry.
  const PlanDTO both{true, true};
  const PlanDTO none{false, false};
  const PlanDTO noPassword{false, true};
  const std::string pw = "s3cret-Pass";
  const auto network = std::make_exception_ptr(http::URLError(http::URLError::notConnectedToInternet, "offline"));
  // When a plan forbids an option, the option is dropped before sending, and setOptions is skipped
  // if nothing remains. The password hint and warning take precedence once the password was
  // dropped, even when the expiry is refused later. Whenever a warning applies, the link is
  // neither copied nor announced. Failures not tied to the plan give an unconfirmed warning and a
  // log line.
  const std::vector<Case> cases = {
      {"plan unknown, both applied", pw, 7, std::nullopt, nullptr, true, std::nullopt, std::nullopt, true},
      {"nothing to apply", std::nullopt, std::nullopt, none, nullptr, false, std::nullopt, std::nullopt, true},
      {"password outside the plan", pw, std::nullopt, noPassword, nullptr, false, passwordHint, passwordWarning,
       false},
      {"both outside the plan", pw, 7, none, nullptr, false, passwordHint, passwordWarning, false},
      {"service refuses the expiry", pw, 7, both,
       std::make_exception_ptr(TransferError(TransferError::Kind::planForbidsExpiration)), true, expiryHint,
       expiryWarning, false},
      {"service refuses the password", pw, 7, both,
       std::make_exception_ptr(TransferError(TransferError::Kind::planForbidsPassword)), true, passwordHint,
       passwordWarning, false},
      {"expiry refused after the password was dropped", pw, 7, noPassword,
       std::make_exception_ptr(TransferError(TransferError::Kind::planForbidsExpiration)), true, passwordHint,
       passwordWarning, false},
      {"network failure with a password", pw, 7, both, network, true, std::nullopt, passwordUnconfirmed, false, true},
      {"network failure with only an expiry", std::nullopt, 7, both, network, true, std::nullopt, expiryUnconfirmed,
       false, true},
      {"server failure after the password was dropped", pw, 7, noPassword,
       std::make_exception_ptr(OrvaneAPIRequestError::api(APIErrorPayload{500, std::nullopt, "boom", std::nullopt})),
       true, passwordHint, passwordWarning, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransferEnv f;
    f.stageDraft("D1", {TransferEnv::local("a")});
    f.database->updateDraftOptions("D1", c.password, c.expireDays);
    if (c.plan) f.service->setPlan("q1", *c.plan);
    // Only the next setOptions call fails, with this case's error.
    if (c.answer) f.service->failNext(Op::setOptions, c.answer);
    auto model = f.makeModel();
    // The spin makes sure the model holds q1's cached plan before send, as these cases expect.
    if (c.plan) {
      ASSERT_TRUE(spinUntil([&] { return model->planByQuivel().count("q1") == 1; }));
    }
    // Capture starts just before send, so only lines from this send are checked.
    log::ScopedCapture log;
    TransferEnv::await(model->send());
    TransferEnv::settle();

    const auto options = f.service->calls(Op::setOptions);
    ASSERT_EQ(options.size(), c.optionsCalled ? 1u : 0u);
    // The plan dropped the password, so the call carries the expiry alone.
    if (c.optionsCalled && c.plan == noPassword) {
      EXPECT_FALSE(options[0].password);  // a dropped option is not sent
      EXPECT_EQ(options[0].expireDays, c.expireDays);
    }
    EXPECT_EQ(model->optionsUpgradeHint(), c.hint);
    EXPECT_EQ(model->unprotectedLinkWarning(), c.warning);
    EXPECT_EQ(f.clipboard.size(), c.copiedAndNotified ? 1u : 0u);
    EXPECT_EQ(f.notifier->ready.size(), c.copiedAndNotified ? 1u : 0u);
    // Every case ends done with a link, so no option outcome fails the send itself.
    EXPECT_EQ(f.stored("D1")->state, "done");
    EXPECT_TRUE(model->shareURL());
    // The link wait polls with the password as the draft holds it, also when the plan dropped it.
    EXPECT_EQ(f.service->calls(Op::waitForZip)[0].password, c.password);
    bool sawLine = false;
    for (const auto& m : log.sink().messages()) {
      // rfind at position 0 is a prefix test; this line must appear only in cases marked logged.
      if (m.rfind("orvane transfer: setOptions failed after complete (link still valid): ", 0) == 0) sawLine = true;
      // No captured line may contain the password text.
      EXPECT_EQ(m.find(pw), std::string::npos) << m;
    }
    EXPECT_EQ(sawLine, c.logged);
  }
}

TEST_F(TransferModelFixture, ALinkForADraftNoLongerShownFinishesItsRowOnly) {
  stageDraft("D1", {local("a")});
  // Holding waitForZip keeps send waiting for the link, so the draft can be reset while it waits.
  service->hold(Op::waitForZip);
  auto model = makeModel();
  auto run = model->send();
  ASSERT_TRUE(spinUntil([&] { return service->waiting(Op::waitForZip) == 1; }));
  model->resetDraftState();  // the user left for another draft
  service->release(Op::waitForZip);
  await(run);
  settle();
  // The stored row is finished and the notifier fires once. The model shows no link and copies
  // nothing, because it no longer shows D1.
  EXPECT_EQ(stored("D1")->state, "done");
  EXPECT_TRUE(stored("D1")->shareUrl);
  EXPECT_FALSE(model->shareURL());
  EXPECT_TRUE(clipboard.empty());
  EXPECT_EQ(notifier->ready.size(), 1u);
}

TEST(ErrorCatalogue, MessagesAndCodes) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool afterComplete;
    const char* code;
    const char* message;
  };
  using K = TransferError::Kind;
  // e wraps any error value in an exception_ptr; api builds a 400 TransferError with an optional
  // message.
  const auto e = [](auto error) { return std::make_exception_ptr(error); };
  const auto api = [](std::optional<std::string> message) {
    return TransferError::api(APIErrorPayload{400, std::nullopt, "Bad Request", std::move(message)});
  };
  const auto url = e(http::URLError(http::URLError::timedOut, "timed out"));
  // Named sources are joined with ", " after a colon. An empty API message passes through as
  // empty, while a missing one gets the generic text. afterComplete changes the connection-drop
  // wording, and client errors share the unknown code.
  const std::vector<Case> cases = {
      {"no session", e(app::NoSessionError()), false, "no_session", "You're not connected to a Quivel yet."},
      {"sources, none named", e(TransferError::sourcesUnavailable({})), false, "sources_unavailable",
       "Some files could no longer be found."},
      {"sources, two named", e(TransferError::sourcesUnavailable({"a.txt", "b.txt"})), false, "sources_unavailable",
       "Some files could no longer be found: a.txt, b.txt."},
      {"api with message", e(api("Quivel is read-only")), false, "api_error", "Quivel is read-only"},
      {"api with empty message", e(api("")), false, "api_error", ""},
      {"api without message", e(api(std::nullopt)), false, "api_error", "Something went wrong. Please try again."},
      {"quota", e(TransferError(K::quotaExceeded)), false, "quota_exceeded",
       "You've reached your transfer limit for this period."},
      {"size", e(TransferError(K::sizeExceeded)), false, "size_exceeded",
       "This transfer is larger than your plan allows."},
      {"cancelled", e(TransferError(K::cancelled)), false, "cancelled", "The transfer was cancelled."},
      {"zip failed", e(TransferError(K::zipFailed)), true, "zip_failed",
       "We couldn't finish preparing your link. Nothing was shared."},
      {"zip timeout", e(TransferError(K::zipTimeout)), true, "zip_timeout",
       "Preparing your link is taking longer than expected."},
      {"no content", e(TransferError(K::noAccessibleContent)), false, "no_accessible_content",
       "None of the selected files could be found."},
      {"plan password", e(TransferError(K::planForbidsPassword)), false, "plan_forbids_password",
       "Password protection needs a plan upgrade."},
      {"plan expiry", e(TransferError(K::planForbidsExpiration)), false, "plan_forbids_expiration",
       "Custom expiration needs a plan upgrade."},
      {"expiry set once", e(TransferError(K::expirationAlreadyModified)), false, "expiration_already_modified",
       "The expiration was already set once and can't be changed again."},
      {"url error", url, false, "unknown", "The connection dropped. Nothing was shared and no link was created."},
      {"url error after complete", url, true, "unknown", "The connection dropped before your link was ready."},
      {"client error", e(OrvaneAPIRequestError::invalidResponse()), false, "unknown",
       "The connection dropped. Nothing was shared and no link was created."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::errorCode(c.error), c.code);
    EXPECT_EQ(app::userMessage(c.error, c.afterComplete), c.message);
  }
}

}  // namespace
}  // namespace orvane::test
