// Drafts queued while offline, discarding a draft, and the resets of the model's draft state.

#include "app/transfer/TransferErrorCatalogue.h"
#include "app/transfer/TransferModelInternal.h"
#include "kit/client/APIClient.h"

namespace orvane::app {

namespace {

// The states in which the service may hold an upload that a discard should cancel.
bool mayHoldOpenUpload(const TransferDraft& draft) {
  const auto state = draftStateFromRaw(draft.state);
  return state == DraftState::staged || state == DraftState::uploading || state == DraftState::queuedOffline ||
         state == DraftState::failed;
}

bool isNotFound(const OrvaneAPIRequestError& e) {
  return e.kind == OrvaneAPIRequestError::Kind::api && e.payload && e.payload->statusCode == 404;
}

}  // namespace

QFuture<void> TransferModel::sendDueOfflineDrafts() {
  if (uploadTask_ || statusProvider_()) return finishedFuture();
  const auto database = databaseProvider_();
  if (!database) return finishedFuture();
  auto drafts = std::make_shared<std::vector<TransferDraft>>(
      readOrNothing([&] { return database->dueOfflineDraftsAnyDomain(); }).value_or(std::vector<TransferDraft>{}));
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  auto ended = done->future();
  sendNextOffline(std::move(drafts), 0, std::move(done));
  return ended;
}

void TransferModel::sendNextOffline(std::shared_ptr<std::vector<TransferDraft>> drafts, std::size_t index,
                                    std::shared_ptr<QPromise<void>> done) {
  for (; index < drafts->size() && !uploadTask_; ++index) {
    const auto& queued = (*drafts)[index];
    setDraft(queued);
    if (const auto database = databaseProvider_()) rereadItems(*database, queued.id);
    auto ended = startUpload();
    // One call starts at most one draft; the next waits for a later change of the status.
    if (uploadTask_) {
      ended | onOwner(guard_, [done] { done->finish(); });
      return;
    }
  }
  done->finish();
}

void TransferModel::discard() {
  if (!draft_) return resetDraftState();
  const auto database = databaseProvider_();
  if (!database) return resetDraftState();
  const auto discarded = *draft_;
  // A draft whose row stays must stay in the model too: otherwise the offline queue or the next
  // launch would send a draft the user believes gone, with its upload cancelled under it.
  try {
    database->deleteDraft(discarded.id);
  } catch (...) {
    return;
  }
  const auto service = serviceProvider_();
  if (mayHoldOpenUpload(discarded) && discarded.transferId && !completeSucceededThisRun_ && service) {
    const auto transferId = *discarded.transferId;
    if (discarded.errorCode == interruptedErrorCode) {
      // An upload cut off by a quit may have completed after all: cancel only what the service
      // no longer knows as a Transfer.
      pendingInterruptedDiscardTask_ = offThread([service, transferId, stop = stop_.get_token()] {
                                         try {
                                           service->pollTransfer(transferId, stop);
                                         } catch (const OrvaneAPIRequestError& e) {
                                           if (!isNotFound(e)) return;
                                           try {
                                             service->cancelUpload(transferId, stop);
                                           } catch (...) {
                                           }
                                         }
                                       }).then([](const Outcome<std::monostate>&) {});
    } else {
      offThread([service, transferId, stop = stop_.get_token()] { service->cancelUpload(transferId, stop); });
    }
  }
  resetDraftState();
}

void TransferModel::resetDraftState() {
  setDraft(std::nullopt);
  setItems({});
  setErrorMessage(std::nullopt);
  setShareURL(std::nullopt);
  setOptionsUpgradeHint(std::nullopt);
  setUnprotectedLinkWarning(std::nullopt);
  setCompleteSucceededThisRun(false);
}

void TransferModel::resetAfterDone() {
  setDraft(std::nullopt);
  setItems({});
  setShareURL(std::nullopt);
  setUnprotectedLinkWarning(std::nullopt);
  setCompleteSucceededThisRun(false);
}

}  // namespace orvane::app
