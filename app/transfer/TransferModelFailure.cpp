// Every failed run ends in recordFailure; Cancel stops an upload; Try Again starts the pipeline.

#include "app/transfer/TransferErrorCatalogue.h"
#include "app/transfer/TransferModelInternal.h"

namespace orvane::app {

void TransferModel::recordFailure(const std::exception_ptr& error, bool afterComplete, const std::string& draftId) {
  const auto message = userMessage(error, afterComplete);
  if (currentDraft(draftId)) {
    setCanCancel(false);
    setCurrentItemId(std::nullopt);
    setErrorMessage(message);
  }
  writeDraftState(draftId, afterComplete ? DraftState::failedPostComplete : DraftState::failed, std::nullopt,
                  std::nullopt, errorCode(error));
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
  if (!canCancel_) return;
  // A run still waiting for its transfer id has nothing on the service to cancel yet. That holds
  // too while a completed draft waits for a new id: the id it still shows names a Transfer that
  // was completed and must stay as it is.
  if (!draft_ || !draft_->transferId) return;
  if (uploadTask_ && uploadTask_->transferId.empty()) return;
  const auto service = serviceProvider_();
  if (!service) return;

  setCanCancel(false);
  if (uploadTask_) uploadTask_->stop.request_stop();
  offThread([service, transferId = *draft_->transferId, stop = stop_.get_token()] {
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
  const auto database = databaseProvider_();
  if (!database || !draft_) return;
  for (const auto& item : items_) {
    if (item.kind != rawValue(DraftItemKind::local)) continue;
    ignoringFailure(
        [&] { database->updateItemUploaded(item.id, std::nullopt, std::nullopt, DraftItemState::pending); });
  }
  rereadItems(*database, draft_->id);
}

QFuture<void> TransferModel::retry() {
  if (!draft_) return finishedFuture();
  const auto state = draftStateFromRaw(draft_->state);
  if (state != DraftState::failed && state != DraftState::failedPostComplete) return finishedFuture();
  return startUpload();
}

}  // namespace orvane::app
