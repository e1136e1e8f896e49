// Waiting for a completed Transfer's archive, then handing out its share link.

#include "kit/transfer/TransferRequests.h"
#include "kit/transfer/TransferService.h"
#include "kit/transfer/TransferShareLink.h"
#include "platform/concurrency/Cancellation.h"

namespace orvane {

using transfer::requiredData;
using transfer::transferPath;

namespace {

// at + span, held at the clock's ends instead of wrapping around, so that a wait without limit
// (the largest span) stays one however long the clock has been running.
ContinuousClock::Instant saturatingAdd(ContinuousClock::Instant at, std::chrono::nanoseconds span) {
  using Instant = ContinuousClock::Instant;
  if (span.count() > 0 && at > Instant::max() - span) return Instant::max();
  if (span.count() < 0 && at < Instant::min() - span) return Instant::min();
  return at + span;
}

}  // namespace

url::URL TransferService::waitForZip(const std::string& transferId, const url::URL& webBaseURL,
                                     const std::string& quivelUsername, const std::optional<std::string>& password,
                                     std::chrono::nanoseconds pollEvery, std::chrono::nanoseconds timeout,
                                     std::stop_token stop) const {
  const ContinuousClock::Instant deadline = saturatingAdd(clock_->now(), timeout);
  while (true) {
    throwIfCancelled(stop);
    if (pollZipReady(transferId, password, stop)) return TransferShareLink::url(transferId, webBaseURL, quivelUsername);
    // The deadline is looked at only after a poll that was not ready, so the first poll always
    // goes out, and the last one may come a little after the deadline.
    const ContinuousClock::Instant now = clock_->now();
    if (now >= deadline) throw TransferError(TransferError::Kind::zipTimeout);
    clock_->sleepUntil(saturatingAdd(now, pollEvery), stop);
  }
}

bool TransferService::pollZipReady(const std::string& transferId, const std::optional<std::string>& password,
                                   std::stop_token stop) const {
  try {
    const TransferPollResponse answer = requiredData(apiClient_->post<TransferPollResponse>(
        transferPath(transferId), std::nullopt, {}, TransferPollWithPasswordRequest{password}, stop));
    return answer.transfer.zipKey.has_value();  // any text, the empty one too
  } catch (const OrvaneAPIRequestError& e) {
    // While waiting, a 404 means the archive failed.
    if (e.kind == OrvaneAPIRequestError::Kind::api && e.payload && e.payload->statusCode == 404) {
      throw TransferError(TransferError::Kind::zipFailed);
    }
    std::rethrow_exception(mapTransferError(std::current_exception()));
  } catch (...) {
    std::rethrow_exception(mapTransferError(std::current_exception()));
  }
}

}  // namespace orvane
