/*
 * Tests how service error payloads and thrown exceptions turn into TransferError. transferError
 * matches a payload's code against fixed TRANSFER_ codes, and uses the message only when the code
 * is absent; anything else is wrapped as an api error. mapTransferError rewrites cancellations and
 * API error payloads into TransferError and returns other exceptions unchanged. isAmbiguousFailure
 * separates cancellations and server-side errors from failures with a definite answer.
 */
#include "kit/transfer/TransferError.h"

#include <gtest/gtest.h>

#include "kit/client/APIClient.h"
#include "platform/concurrency/Cancellation.h"
#include "platform/http/URLSession.h"

namespace orvane {
namespace {

using Kind = TransferError::Kind;

// Builds a payload with a fixed reason text; only the status, code and message vary between cases.
APIErrorPayload body(std::int64_t status, std::optional<std::string> code, std::optional<std::string> message = {}) {
  return APIErrorPayload{status, std::move(code), "Conflict", std::move(message)};
}

TEST(TransferErrorTests, ServiceCodesMapExactlyByCodeThenMessage) {
  struct Case {
    std::optional<std::string> code;
    std::optional<std::string> message;
    TransferError expected;
  };
  // Two service codes both map to cancelled, and the source-files code maps to sourcesUnavailable
  // with an empty list.
  const std::vector<Case> cases = {
      {"TRANSFER_QUOTA_EXCEEDED", {}, TransferError(Kind::quotaExceeded)},
      {"TRANSFER_SIZE_EXCEEDED", {}, TransferError(Kind::sizeExceeded)},
      {"TRANSFER_NO_ACCESSIBLE_CONTENT", {}, TransferError(Kind::noAccessibleContent)},
      {"TRANSFER_PLAN_FORBIDS_PASSWORD", {}, TransferError(Kind::planForbidsPassword)},
      {"TRANSFER_PLAN_FORBIDS_CUSTOM_EXPIRATION", {}, TransferError(Kind::planForbidsExpiration)},
      {"TRANSFER_EXPIRATION_ALREADY_MODIFIED", {}, TransferError(Kind::expirationAlreadyModified)},
      {"TRANSFER_UPLOAD_CANCELLED", {}, TransferError(Kind::cancelled)},
      {"TRANSFER_UPLOAD_ALREADY_CANCELLED", {}, TransferError(Kind::cancelled)},
      {"TRANSFER_SOURCE_FILES_UNAVAILABLE", {}, TransferError::sourcesUnavailable({})},
      // Without a code the message is the key.
      {{}, "TRANSFER_QUOTA_EXCEEDED", TransferError(Kind::quotaExceeded)},
      // The code wins over the message, and matching is case-sensitive.
      {"OTHER", "TRANSFER_QUOTA_EXCEEDED", TransferError::api(body(409, "OTHER", "TRANSFER_QUOTA_EXCEEDED"))},
      {"transfer_quota_exceeded", {}, TransferError::api(body(409, "transfer_quota_exceeded"))},
      {{}, {}, TransferError::api(body(409, {}))},
  };
  for (const Case& c : cases) {
    // Streams the code, or "-" when it is absent, so a failing case can be told apart.
    EXPECT_EQ(transferError(body(409, c.code, c.message)), c.expected) << c.code.value_or("-");
  }
  // api errors compare the whole payload, so the same code at 409 and at 500 differ;
  // sourcesUnavailable compares its list.
  EXPECT_NE(TransferError::api(body(409, "A")), TransferError::api(body(500, "A")));
  EXPECT_NE(TransferError::sourcesUnavailable({"a"}), TransferError::sourcesUnavailable({}));
}

// Wraps an error value in an exception_ptr, the form that mapTransferError and isAmbiguousFailure
// take.
template <class E>
std::exception_ptr failure(E error) {
  return std::make_exception_ptr(std::move(error));
}

TEST(TransferErrorTests, MappingTurnsCancellationsAndErrorBodiesAndPassesTheRest) {
  // Rethrows the mapped exception and reports its kind, or nullopt when the result is not a
  // TransferError.
  auto mappedKind = [](std::exception_ptr e) -> std::optional<Kind> {
    try {
      std::rethrow_exception(mapTransferError(e));
    } catch (const TransferError& t) {
      return t.kind;
    } catch (...) {
      return std::nullopt;
    }
  };
  EXPECT_EQ(mappedKind(failure(CancellationError())), Kind::cancelled);
  EXPECT_EQ(mappedKind(failure(http::URLError(http::URLError::cancelled, "cancelled"))), Kind::cancelled);
  // A known code maps to its own kind: 413 with the size code gives sizeExceeded, while the
  // unknown code "BAD" falls back to api.
  EXPECT_EQ(mappedKind(failure(OrvaneAPIRequestError::api(body(413, "TRANSFER_SIZE_EXCEEDED")))), Kind::sizeExceeded);
  EXPECT_EQ(mappedKind(failure(OrvaneAPIRequestError::api(body(400, "BAD")))), Kind::api);
  EXPECT_EQ(mappedKind(failure(TransferError(Kind::zipFailed))), Kind::zipFailed);

  // A timeout and a server error pass through untouched. Equal exception_ptrs refer to the same
  // exception object, so mapping returned its input.
  const auto timedOut = failure(http::URLError(http::URLError::timedOut, "timed out"));
  EXPECT_EQ(mapTransferError(timedOut), timedOut);
  const auto server = failure(OrvaneAPIRequestError::serverError(502));
  EXPECT_EQ(mapTransferError(server), server);
}

TEST(TransferErrorTests, AmbiguousFailuresAreCancellationsAndServerSideErrors) {
  EXPECT_TRUE(isAmbiguousFailure(failure(CancellationError())));
  EXPECT_TRUE(isAmbiguousFailure(failure(http::URLError(http::URLError::cancelled, "x"))));
  EXPECT_TRUE(isAmbiguousFailure(failure(OrvaneAPIRequestError::serverError(503))));
  // Status 500 with a payload counts as ambiguous while 499 does not. Invalid responses,
  // unauthorized and a lost connection are treated as definite failures.
  EXPECT_TRUE(isAmbiguousFailure(failure(OrvaneAPIRequestError::api(body(500, "X")))));
  EXPECT_FALSE(isAmbiguousFailure(failure(OrvaneAPIRequestError::api(body(499, "X")))));
  EXPECT_FALSE(isAmbiguousFailure(failure(OrvaneAPIRequestError::invalidResponse())));
  EXPECT_FALSE(isAmbiguousFailure(failure(OrvaneAPIRequestError::unauthorized())));
  EXPECT_FALSE(isAmbiguousFailure(failure(http::URLError(http::URLError::networkConnectionLost, "x"))));
}

}  // namespace
}  // namespace orvane
