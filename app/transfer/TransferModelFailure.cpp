// Every failed run ends in recordFailure; Cancel stops an upload; Try Again starts the pipeline.

#include "app/transfer/TransferErrorCatalogue.h"
#include "app/transfer/TransferModelInternal.h"
#include "kit/client/APIClient.h"
#include "kit/transfer/TransferError.h"

namespace orvane::app {

namespace {

bool isGoneStatus(std::int64_t status) { return status == 404 || status == 410; }

}  // namespace

bool transferIdGone(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const TransferError& e) {
    return e.kind == TransferError::Kind::api && isGoneStatus(e.payload.statusCode);
  } catch (const OrvaneAPIRequestError& e) {
    return e.kind == OrvaneAPIRequestError::Kind::api && e.payload && isGoneStatus(e.payload->statusCode);
  } catch (...) {
  }
  return false;
}

void TransferModel::forgetTransferId(const std::string& draftId) {
  if (!databaseProvider_()) return;
  queueDraftWrite([draftId](const SyncDatabase& database) {
    ignoringFailure([&] { database.clearDraftTransferId(draftId); });
    resetLocalRowsToPending(database, draftId);
  });
  if (auto* current = currentDraft(draftId)) {
    auto next = *current;
    next.transferId.reset();
    setDraft(next);
    rereadItems(draftId);
  }
}

void TransferModel::recordFailure(const std::exception_ptr& error, bool afterComplete, const std::string& draftId) {
  const auto message = userMessage(error, afterComplete);
  if (currentDraft(draftId)) {
    setCanCancel(false);
    setCurrentItemId(std::nullopt);
    setErrorMessage(message);
  }
  writeDraftState(draftId, afterComplete ? DraftState::failedPostComplete : DraftState::failed, std::nullopt,
                  std::nullopt, errorCode(error));
  // The service no longer knows the transfer id: Try Again must ask for a new one, and the files
  // uploaded into the old one go again.
  if (!afterComplete && transferIdGone(error)) forgetTransferId(draftId);
  startNotifyFailed(message);
}

void TransferModel::startNotifyFailed(const std::string& message) {
  QMetaObject::invokeMethod(
      this,
      [this, message] {
        if (const auto notifier = notifierProvider_()) notifier->notifyTransferFailed(message);
      },
      Qt::QueuedConnection);
}

void TransferModel::cancelSending() {
  if (!canCancel_ || !draft_ || !uploadTask_) return;
  const auto run = uploadTask_;
  // Only the draft on screen that is uploading: never a completed Transfer, nor another draft's
  // run. A run still waiting for its transfer id has nothing on the service to cancel yet.
  if (run->snapshot.id != draft_->id || run->transferId.empty()) return;
  if (draftStateFromRaw(draft_->state) != DraftState::uploading) return;
  const auto service = serviceProvider_();
  if (!service) return;

  setCanCancel(false);
  run->stop.request_stop();
  offThread([service, transferId = run->transferId, stop = stop_.get_token()] {
    service->cancelUpload(transferId, stop);
  });
  persistState(DraftState::staged);
  clearTransferId();
  resetLocalItemsToPending();
  setCurrentItemId(std::nullopt);
  releaseRootProgressObservation();
  setRootProgress(nullptr);
  setUploadedFraction(0);
}

void TransferModel::resetLocalItemsToPending() {
  if (!databaseProvider_() || !draft_) return;
  std::vector<std::string> ids;
  for (const auto& item : items_)
    if (item.kind == rawValue(DraftItemKind::local)) ids.push_back(item.id);
  queueDraftWrite([ids = std::move(ids)](const SyncDatabase& database) {
    for (const auto& id : ids)
      ignoringFailure([&] { database.updateItemUploaded(id, std::nullopt, std::nullopt, DraftItemState::pending); });
  });
  rereadItems(draft_->id);
}

QFuture<void> TransferModel::retry() {
  if (!draft_) return finishedFuture();
  const auto state = draftStateFromRaw(draft_->state);
  if (state != DraftState::failed && state != DraftState::failedPostComplete) return finishedFuture();
  return startUpload();
}

}  // namespace orvane::app
