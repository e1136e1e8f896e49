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
  if (statusProvider_()) return finishedFuture();
  const auto database = databaseProvider_();
  if (!database) return finishedFuture();
  if (uploadTask_) {
    offlineQueueWaiting_ = true;
    return finishedFuture();
  }
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  auto ended = done->future();
  // Read behind the model's own writes: a draft just sent or discarded is no longer due.
  throughDraftQueue(
      [database] { return database->dueOfflineDraftsAnyDomain(SyncDatabase::DraftPassword::unread); },
      [this, done](Outcome<std::vector<TransferDraft>> due) {
        auto drafts = std::make_shared<std::vector<TransferDraft>>(
            due.value ? std::move(*due.value) : std::vector<TransferDraft>{});
        sendNextOffline(std::move(drafts), 0, done);
      });
  return ended;
}

void TransferModel::sendNextOffline(std::shared_ptr<std::vector<TransferDraft>> drafts, std::size_t index,
                                    std::shared_ptr<QPromise<void>> done) {
  if (index >= drafts->size()) return done->finish();
  if (uploadTask_) {
    offlineQueueWaiting_ = true;
    return done->finish();
  }
  const auto queued = (*drafts)[index];
  adoptStoredDraft(queued);
  if (const auto database = databaseProvider_()) readItemsNow(*database, queued.id);
  // A draft whose password cannot be read stays queued: startUpload refuses it.
  whenPasswordKnown([this, drafts, index, done, id = queued.id] {
    if (!currentDraft(id)) return sendNextOffline(drafts, index + 1, done);
    auto ended = startUpload();
    // One call starts at most one draft; the next waits for a later change of the status or the
    // end of this run.
    if (uploadTask_ && uploadTask_->snapshot.id == id) {
      ended | onOwner(guard_, [done] { done->finish(); });
      return;
    }
    sendNextOffline(drafts, index + 1, done);
  });
}

std::string TransferModel::stopRunOf(const std::string& draftId) {
  if (!uploadTask_ || uploadTask_->snapshot.id != draftId) return {};
  const auto run = uploadTask_;
  run->stop.request_stop();
  setUploadTask(nullptr);
  setCanCancel(false);
  setCurrentItemId(std::nullopt);
  releaseRootProgressObservation();
  setRootProgress(nullptr);
  setUploadedFraction(0);
  return run->transferId;
}

QFuture<bool> TransferModel::discard() {
  const auto answer = [](bool gone) {
    QPromise<bool> promise;
    promise.start();
    promise.addResult(gone);
    promise.finish();
    return promise.future();
  };
  // A draft still being made goes too.
  if (!draft_) {
    stagingDraft_.reset();
    emit draftDiscarded();
    resetDraftState();
    return answer(true);
  }
  const auto database = databaseProvider_();
  if (!database) {
    stagingDraft_.reset();
    emit draftDiscarded();
    resetDraftState();
    return answer(true);
  }
  auto discarded = *draft_;
  // Whatever happens to the row, the user pressed Discard: the draft's run ends here.
  const bool runStopped = uploadTask_ && uploadTask_->snapshot.id == discarded.id;
  const auto runTransferId = stopRunOf(discarded.id);
  if (!discarded.transferId && !runTransferId.empty()) discarded.transferId = runTransferId;
  const auto service = serviceProvider_();
  const bool cancelOnService =
      mayHoldOpenUpload(discarded) && discarded.transferId && !completeSucceededThisRun_ && service;
  // Until its row is gone the draft takes no new items and no run.
  discardingDraftId_ = discarded.id;
  auto gone = std::make_shared<QPromise<bool>>();
  gone->start();
  throughDraftQueue(
      [database, id = discarded.id] {
        if (database->deleteDraft(id, SyncDatabase::DraftPassword::unread))
          ignoringFailure([&] { database->forgetDraftPassword(id); });
      },
      [this, discarded, runStopped, cancelOnService, service, gone](const Outcome<std::monostate>& deleted) {
        if (discardingDraftId_ == discarded.id) discardingDraftId_.clear();
        // A draft whose row stays must stay in the model too: otherwise the offline queue or the
        // next launch would send a draft the user believes gone, with its upload cancelled under it.
        if (!deleted.value) {
          if (runStopped && currentDraft(discarded.id)) {
            // Its run was stopped: it goes back to staged, with nothing left open on the service.
            if (cancelOnService) {
              offThread([service, transferId = *discarded.transferId, stop = stop_.get_token()] {
                service->cancelUpload(transferId, stop);
              });
            }
            persistState(DraftState::staged);
            clearTransferId();
            resetLocalItemsToPending();
          }
          gone->addResult(false);
          gone->finish();
          return;
        }
        if (cancelOnService) cancelDiscardedUpload(discarded, service);
        if (currentDraft(discarded.id)) {
          emit draftDiscarded();
          resetDraftState();
        }
        gone->addResult(true);
        gone->finish();
      });
  return gone->future();
}

void TransferModel::cancelDiscardedUpload(const TransferDraft& discarded,
                                          const std::shared_ptr<const TransferServicing>& service) {
  const auto transferId = *discarded.transferId;
  if (discarded.errorCode == interruptedErrorCode) {
    // An upload cut off by a quit may have completed after all: cancel only what the service no
    // longer knows as a Transfer.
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
                                     });
  } else {
    offThread([service, transferId, stop = stop_.get_token()] { service->cancelUpload(transferId, stop); });
  }
}

void TransferModel::resetDraftState() {
  setDraft(std::nullopt);
  setItems({});
  setErrorMessage(std::nullopt);
  setShareURL(std::nullopt);
  setOptionsUpgradeHint(std::nullopt);
  setUnprotectedLinkWarning(std::nullopt);
  setCompleteSucceededThisRun(false);
  passwordDraftId_.clear();
  passwordLoading_ = false;
  setPasswordUnreadable(false);
}

void TransferModel::resetAfterDone() {
  setDraft(std::nullopt);
  setItems({});
  setShareURL(std::nullopt);
  setUnprotectedLinkWarning(std::nullopt);
  setCompleteSucceededThisRun(false);
}

void TransferModel::closeFinishedDraft() {
  if (draft_) {
    queueDraftWrite([id = draft_->id](const SyncDatabase& database) {
      // On the draft queue already: the password goes with the row.
      if (database.deleteDraft(id, SyncDatabase::DraftPassword::unread)) database.forgetDraftPassword(id);
    });
  }
  resetAfterDone();
}

void TransferModel::reset() {
  if (uploadTask_) stopRunOf(uploadTask_->snapshot.id);
  stagingDraft_.reset();
  discardingDraftId_.clear();
  resetDraftState();
  setNeedsConfirmation(false);
  setCanCancel(false);
  setCurrentItemId(std::nullopt);
  setRecentTransfers({});
  setPlanByQuivel({});
  setPlanFetchesInFlight({});
  offlineQueueWaiting_ = false;
  releaseRootProgressObservation();
  setRootProgress(nullptr);
  setUploadedFraction(0);
}

void TransferModel::resetIfDraftRemoved() {
  if (!draft_) return;
  const auto database = databaseProvider_();
  if (!database) return;
  const auto id = draft_->id;
  const auto present = readOrNothing([&] { return database->draftExists(id); });
  if (present && !*present) reset();
}

}  // namespace orvane::app
