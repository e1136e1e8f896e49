/*
 * Carries out the Transfer service's requests over the shared REST client. Most calls run inside
 * mapped, so their failures leave as TransferError wherever mapTransferError translates them.
 * requiredData turns a success answer that lacks its data into an invalid-response error. complete
 * inspects the raw failure first and, when the completion may still have taken effect, reads the
 * Transfer back once with pollTransfer. history assembles a page and derives its total from the
 * answer's metadata.
 */
#include "kit/transfer/TransferService.h"

#include <cmath>
#include <limits>

#include "kit/transfer/TransferRequests.h"

namespace orvane {

using transfer::mapped;
using transfer::requiredData;
using transfer::transferPath;

namespace {

// The metadata's count, truncated toward zero; the number of rows when the service gives none.
std::int64_t historyTotal(const std::optional<ListMetadata>& metadata, std::size_t rowCount) {
  // Three rows and no total give 3; a total of 41.9 gives 41, and -2.5 gives -2.
  if (!metadata || !metadata->total) return static_cast<std::int64_t>(rowCount);
  const double total = std::trunc(*metadata->total);
  // 2^63 itself is out of range; a count beyond the integers is no count.
  if (!std::isfinite(total) || total < -0x1p63 || total >= 0x1p63) throw OrvaneAPIRequestError::invalidResponse();
  return static_cast<std::int64_t>(total);
}

}  // namespace

TransferService::TransferService(std::shared_ptr<const APIClient> apiClient, S3Uploader s3Uploader,
                                 std::shared_ptr<const ContinuousClock> clock)
    : apiClient_(std::move(apiClient)), s3Uploader_(std::move(s3Uploader)), clock_(std::move(clock)) {}

std::string TransferService::generateId(std::int64_t totalSize, const std::string& quivelId,
                                        std::stop_token stop) const {
  // The service answers with the bare id string, so the answer's data is the result itself.
  return mapped([&] {
    return requiredData(apiClient_->post<std::string>("transfers/generate-id", quivelId, {},
                                                      GenerateTransferIdRequest{totalSize}, stop));
  });
}

TransferDTO TransferService::complete(const std::string& transferId, const std::string& quivelId,
                                      const std::vector<std::string>& folderIds,
                                      const std::vector<std::string>& fileIds,
                                      const std::vector<TransferLocalFile>& files, std::stop_token stop) const {
  // Not wrapped in mapped, because isAmbiguousFailure must see the client's own error kinds, which
  // mapping would replace.
  std::exception_ptr failure;
  try {
    return requiredData(apiClient_->post<TransferDTO>(transferPath(transferId).then("upload/complete"), quivelId, {},
                                                      CompleteTransferRequest{folderIds, fileIds, files}, stop));
  } catch (...) {
    failure = std::current_exception();
  }
  // A definite refusal is mapped and rethrown at once: an error body coded TRANSFER_QUOTA_EXCEEDED
  // with status 400 becomes quotaExceeded.
  if (!isAmbiguousFailure(failure)) std::rethrow_exception(mapTransferError(failure));
  // The completion may have taken effect although its answer was lost: read the Transfer back.
  // A cancelled caller still gets this one read, so it goes without the stop token.
  try {
    // A successful read-back returns the Transfer as though the completion had answered.
    return pollTransfer(transferId, isCancellation(failure) ? std::stop_token() : stop);
  } catch (...) {
  }
  // The read-back's own failure is dropped, and a cancellation still surfaces as TransferError
  // cancelled.
  if (isCancellation(failure)) throw TransferError(TransferError::Kind::cancelled);
  // A server-side failure leaves as the original, unmapped error, not as the read-back's error.
  std::rethrow_exception(failure);
}

void TransferService::setOptions(const std::string& transferId, const std::string& quivelId,
                                 const std::optional<std::string>& password,
                                 const std::optional<std::int64_t>& expireDays, std::stop_token stop) const {
  mapped([&] {
    // Only success or failure matters here; the content of the answer is not used.
    apiClient_->patch<IgnoredPayload>(transferPath(transferId), quivelId, {},
                                      TransferOptionsRequest{password, expireDays}, stop);
  });
}

void TransferService::cancelUpload(const std::string& transferId, std::stop_token stop) const {
  mapped([&] {
    // Sent without a quivel id, unlike the calls here that take one.
    apiClient_->del<IgnoredPayload>(transferPath(transferId).then("upload/cancel"), std::nullopt, {}, EmptyBody{}, stop);
  });
}

TransferHistoryPage TransferService::history(const std::string& quivelId, std::int64_t page, std::int64_t limit,
                                             std::stop_token stop) const {
  return mapped([&] {
    auto answer = apiClient_->getList<std::vector<TransferHistoryRow>>(
        "transfers", quivelId, {{"page", std::to_string(page)}, {"limit", std::to_string(limit)}}, {}, stop);
    TransferHistoryPage result;
    // A list answer without data is an empty page, not an error; its total then falls back to 0
    // unless the metadata gives one.
    if (answer.data) result.rows = std::move(*answer.data);
    result.total = historyTotal(answer.metadata, result.rows.size());
    return result;
  });
}

// Sent without a quivel id and with an empty body; the result is the transfer member of the
// answer.
TransferDTO TransferService::pollTransfer(const std::string& transferId, std::stop_token stop) const {
  // Not mapped: the caller sees the client's own errors.
  return requiredData(
             apiClient_->post<TransferPollResponse>(transferPath(transferId), std::nullopt, {}, EmptyBody{}, stop))
      .transfer;
}

void TransferService::expire(const std::string& transferId, const std::string& quivelId, std::stop_token stop) const {
  // A DELETE on the Transfer's own path, whereas cancelUpload deletes its upload/cancel sub-path.
  mapped([&] { apiClient_->del<IgnoredPayload>(transferPath(transferId), quivelId, {}, EmptyBody{}, stop); });
}

PlanDTO TransferService::fetchPlan(const std::string& quivelId, std::stop_token stop) const {
  // The plan is taken out of the answer's PlanActualDTO wrapper.
  return mapped([&] { return requiredData(apiClient_->get<PlanActualDTO>("plans/actual", quivelId, {}, {}, stop)).plan; });
}

}  // namespace orvane
