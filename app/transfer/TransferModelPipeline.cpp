// The upload pipeline: obtain or reuse the transfer id, upload the local items with progress,
// collect the synced items' ids, complete the Transfer, then hand over to the link wait.

#include <algorithm>
#include <utility>

#include "app/transfer/TransferErrorCatalogue.h"
#include "app/transfer/TransferModelInternal.h"

namespace orvane::app {

namespace {

constexpr std::int64_t confirmationBytes = 10737418240;  // 10 GiB; exactly this passes
constexpr std::size_t confirmationItems = 1000;           // exactly this passes
constexpr std::int64_t partSize = 104857600;              // 100 MiB
constexpr std::int64_t singlePutLimit = 5368709120;       // 5 GiB
constexpr std::int64_t unitsPerItem = 100;

bool isKind(const TransferDraftItem& item, DraftItemKind kind) { return item.kind == rawValue(kind); }

// A transfer id that the service has completed cannot take new files.
bool wasCompleted(const TransferDraft& draft) {
  const auto state = draftStateFromRaw(draft.state);
  return draft.transferId &&
         (state == DraftState::zipWait || state == DraftState::done || state == DraftState::failedPostComplete);
}

}  // namespace

QFuture<void> TransferModel::send() {
  if (!canSend()) return finishedFuture();
  // Both limits are strict: 1000 items and exactly 10 GiB go straight to startUpload, while 1001
  // items or one byte over 10 GiB only raise the confirmation flag and return a finished future
  // with nothing started.
  if (totalBytes() > confirmationBytes || items_.size() > confirmationItems) {
    setNeedsConfirmation(true);
    return finishedFuture();
  }
  setNeedsConfirmation(false);
  return startUpload();
}

void TransferModel::recordNoSession() {
  if (draft_) recordFailure(std::make_exception_ptr(NoSessionError()), false, draft_->id);
}

QFuture<void> TransferModel::startUpload() {
  // A second call while a run is going, with no draft, or for the draft being discarded starts
  // nothing and returns a finished future.
  if (uploadTask_ || !draft_ || draft_->id == discardingDraftId_) return finishedFuture();
  if (passwordDraftId_ == draft_->id) {
    // A draft whose password cannot be read is never sent without it.
    if (passwordUnreadable_) return finishedFuture();
    // The returned future finishes only when the deferred startUpload ends. If another draft is
    // shown by the time the password is known, it finishes without starting anything.
    if (passwordLoading_) {
      auto started = std::make_shared<QPromise<void>>();
      started->start();
      whenPasswordKnown([this, id = draft_->id, started] {
        auto ended = currentDraft(id) ? startUpload() : finishedFuture();
        ended | onOwner(guard_, [started] { started->finish(); });
      });
      return started->future();
    }
  }
  const auto database = databaseProvider_();
  if (!database) {
    recordNoSession();
    return finishedFuture();
  }
  // A draft with no target quivel needs at least one synced domain. Without one, this is treated
  // like a missing session and a NoSessionError is recorded against the draft.
  if (!draft_->targetQuivelId && syncedDomainIdsProvider_().empty()) {
    recordNoSession();
    return finishedFuture();
  }
  const auto service = serviceProvider_();
  if (!service) {
    recordNoSession();
    return finishedFuture();
  }
  // When the status provider reports true, the draft is only stored as queued offline and no run
  // starts.
  if (statusProvider_()) {
    // A completed Transfer cannot be reopened: the queued draft starts over with a new id, and a
    // discard meanwhile has nothing on the service to cancel.
    if (draftStateFromRaw(draft_->state) == DraftState::failedPostComplete) {
      clearTransferId();
      resetLocalItemsToPending();
    }
    persistState(DraftState::queuedOffline);
    return finishedFuture();
  }

  // The previous run's error, hints, warning and link are cleared before the new run, so the
  // screen never mixes two runs.
  setErrorMessage(std::nullopt);
  setOptionsUpgradeHint(std::nullopt);
  setUnprotectedLinkWarning(std::nullopt);
  setShareURL(std::nullopt);
  setCompleteSucceededThisRun(false);
  setCanCancel(true);
  // The run holds its own copy of the draft and uses it from here on: later changes to draft_ do
  // not alter what this run sends.
  const auto run =
      std::make_shared<UploadRun>(*draft_, database, resolvedTarget(*draft_).id, service, stop_.get_token());
  run->totalBytes = totalBytes();
  // The promise is started before runUpload so that endRun, which may be reached synchronously,
  // always has a started promise to finish.
  run->done.start();
  auto ended = run->done.future();
  setUploadTask(run);
  runUpload(run);
  // Weak: the continuation is kept by the run's own future, which would otherwise keep the run.
  return ended | onOwner(guard_, [this, weakRun = std::weak_ptr<UploadRun>(run)] {
    // uploadTask_ is cleared only if it still holds this run. A newer run set meanwhile stays in
    // place.
    if (uploadTask_ && uploadTask_ == weakRun.lock()) setUploadTask(nullptr);
    // A queued draft that found this run going is sent now, not at the next status change.
    if (offlineQueueWaiting_ && !uploadTask_) {
      offlineQueueWaiting_ = false;
      // Queued rather than called directly, so the offline drafts are sent after this continuation
      // has returned.
      QMetaObject::invokeMethod(this, [this] { sendDueOfflineDrafts(); }, Qt::QueuedConnection);
    }
  });
}

void TransferModel::endRun(const std::shared_ptr<UploadRun>& run) {
  // Many paths end a run, including cancellation, failure and completion. The exchange makes every
  // call after the first a no-op.
  if (std::exchange(run->ending, true)) return;
  // The run ends once its writes are stored: whatever reads the rows next (the offline queue, a
  // reload) sees them.
  throughDraftQueue([] {}, [run](const Outcome<std::monostate>&) {
    if (!run->done.future().isFinished()) run->done.finish();
  });
}

void TransferModel::runUpload(const std::shared_ptr<UploadRun>& run) {
  // Steps run in order: the transfer id, then the rows read behind the queue, then the progress
  // tree, then the items one by one.
  ensureTransferId(run, [this, run](std::optional<std::string> transferId) {
    // No id means generation failed, which is already recorded, or the run was cancelled. Either
    // way the run just ends.
    if (!transferId) return endRun(run);
    run->transferId = *transferId;
    // The rows are read behind the run's own writes.
    throughDraftQueue([database = run->database, draftId = run->snapshot.id] { return database->draftItems(draftId); },
                      [this, run](Outcome<std::vector<TransferDraftItem>> rows) {
                        if (run->cancelled()) return endRun(run);
                        // rows.value is empty when the read failed. beginProgress then falls back
                        // to the items on screen.
                        beginProgress(run, std::move(rows.value));
                        run->shares = progressShares(run->loopItems);
                        uploadItems(run, 0);
                      });
  });
}

void TransferModel::ensureTransferId(const std::shared_ptr<UploadRun>& run,
                                     std::function<void(std::optional<std::string>)> next) {
  const auto& snapshot = run->snapshot;
  // Taken from the snapshot before anything is written, because writeDraftState below changes the
  // stored state.
  const bool completedBefore = wasCompleted(snapshot);
  // An existing id that was never completed is reused as is. Only the stored state moves to
  // uploading.
  if (snapshot.transferId && !completedBefore) {
    writeDraftState(snapshot.id, DraftState::uploading, snapshot.transferId, std::nullopt, std::nullopt);
    return next(snapshot.transferId);
  }
  // A new id is asked for with the run's total byte count and target quivel, off the main thread.
  offThreadOn(&runPool_, [service = run->service, total = run->totalBytes, quivelId = run->quivelId,
                          stop = run->stop.get_token()] { return service->generateId(total, quivelId, stop); })
      | onOwner(guard_, [this, run, completedBefore, next = std::move(next)](Outcome<std::string> outcome) {
          const auto& draftId = run->snapshot.id;
          if (run->cancelled()) {
            // Stopped while the id was on its way: nothing will use it.
            if (outcome.value) {
              // The unused id is cancelled without waiting for the result, and this request stops
              // only with the model's stop token.
              offThreadOn(&runPool_, [service = run->service, id = *outcome.value, stop = stop_.get_token()] {
                service->cancelUpload(id, stop);
              });
            }
            return next(std::nullopt);
          }
          if (!outcome.value) {
            recordFailure(outcome.error, false, draftId);
            return next(std::nullopt);
          }
          writeDraftState(draftId, DraftState::uploading, outcome.value, std::nullopt, std::nullopt);
          // A fresh id for a completed draft needs every local file sent again. Without this
          // reset, rows marked uploaded would be reused by uploadItems instead of uploaded.
          if (completedBefore)
            queueDraftWrite([draftId](const SyncDatabase& database) { resetLocalRowsToPending(database, draftId); });
          next(outcome.value);
        });
}

void TransferModel::beginProgress(const std::shared_ptr<UploadRun>& run,
                                  std::optional<std::vector<TransferDraftItem>> rows) {
  // The run sends its own draft's rows, whatever the screen shows meanwhile.
  const auto& draftId = run->snapshot.id;
  // A failed read falls back to the screen's items, but only while this draft is still the one
  // shown. Otherwise the run sends nothing.
  if (!rows && currentDraft(draftId)) rows = items_;
  run->loopItems = rows.value_or(std::vector<TransferDraftItem>{});
  // At least 1 item, so an empty draft still gets a 100-unit root instead of a zero total. For
  // example, 3 items give a root of 300 units.
  const auto count = std::max<std::int64_t>(static_cast<std::int64_t>(run->loopItems.size()), 1);
  run->root = progress::Progress::make(count * unitsPerItem);
  // A run for a draft no longer shown keeps its progress tree but leaves the screen alone.
  if (!showsRun(*run)) return;
  setItems(run->loopItems);
  setRootProgress(run->root);
  setUploadedFraction(run->root->fractionCompleted());
  observeRootProgress(run->root);
}

void TransferModel::observeRootProgress(const std::shared_ptr<progress::Progress>& root) {
  // The old root's observer is dropped first, so only one root ever drives fractionRelay_.
  releaseRootProgressObservation();
  root->setChangeObserver([relay = fractionRelay_] { relay->changed(); });
  observedProgress_ = root;
}

void TransferModel::releaseRootProgressObservation() {
  // Held weakly, so the model never keeps a finished run's progress alive.
  if (const auto observed = observedProgress_.lock()) observed->setChangeObserver(nullptr);
  observedProgress_.reset();
}

// The loop walks synchronously past server items and already-uploaded rows. At the first local
// file to send, it starts that upload and returns. The upload's callback re-enters at index + 1,
// so uploads run one at a time.
void TransferModel::uploadItems(const std::shared_ptr<UploadRun>& run, std::size_t from) {
  const auto& draftId = run->snapshot.id;
  for (std::size_t index = from; index < run->loopItems.size(); ++index) {
    if (run->cancelled()) {
      if (showsRun(*run)) setCurrentItemId(std::nullopt);
      return endRun(run);
    }
    const auto& item = run->loopItems[index];
    // Server items send nothing. Their ids are collected for complete(), and each one counts its
    // full 100 units at once.
    if (isKind(item, DraftItemKind::orvaneFile) || isKind(item, DraftItemKind::orvaneFolder)) {
      auto& ids = isKind(item, DraftItemKind::orvaneFile) ? run->fileIds : run->folderIds;
      if (item.orvaneId) ids.push_back(*item.orvaneId);
      run->root->addCompletedUnitCount(unitsPerItem);
      continue;
    }
    // Any other kind is skipped and adds no units.
    if (!isKind(item, DraftItemKind::local)) continue;

    const auto share = run->shares.find(item.id);
    // An item missing from the shares map gets the default 100 units of root weight.
    const auto units = share == run->shares.end() ? unitsPerItem : share->second;
    const auto service = serviceProvider_();
    if (!service) {
      recordFailure(std::make_exception_ptr(NoSessionError()), false, draftId);
      return endRun(run);
    }
    // A row already uploaded under this transfer id is reused from its stored file id and key,
    // with no new upload.
    if (item.state == rawValue(DraftItemState::uploaded) && item.uploadedFileId && item.uploadedKey) {
      run->files.push_back(TransferLocalFile{*item.uploadedFileId, item.name, itemBytes(item),
                                             *item.uploadedKey, item.relativePath});
      continue;
    }

    if (showsRun(*run)) setCurrentItemId(item.id);
    // The child always counts 100 units, while `units` sets its weight in the root. For example, a
    // child at 50 of 100 with a share of 150 adds 75 to the root.
    const auto child = progress::Progress::make(unitsPerItem);
    run->root->addChild(child, units);
    // An item with no local path is given an empty path.
    offThreadOn(&runPool_, [service, path = std::filesystem::path(item.localPath.value_or("")),
                            relativePath = item.relativePath, transferId = run->transferId, child,
                            stop = run->stop.get_token()] {
      return service->uploadLocalFile(path, relativePath, transferId, child.get(), partSize, singlePutLimit, stop);
    }) | onOwner(guard_, [this, run, index, child](Outcome<TransferLocalFile> outcome) {
      if (run->cancelled()) return endRun(run);
      // The item is fetched again by index, since the reference taken before the upload does not
      // outlive the loop.
      auto& item = run->loopItems[index];
      // One failed file marks its row failed, both stored and in memory, records the error and
      // ends the run. Later items are not tried.
      if (!outcome.value) {
        queueDraftWrite([id = item.id](const SyncDatabase& database) {
          database.updateItemUploaded(id, std::nullopt, std::nullopt, DraftItemState::failed);
        });
        item.state = std::string(rawValue(DraftItemState::failed));
        if (showsRun(*run)) mirrorItem(item, index);
        recordFailure(outcome.error, false, run->snapshot.id);
        return endRun(run);
      }
      // The child is forced to its full count on success, so the root reaches this item's whole
      // share whatever the service last reported.
      child->setCompletedUnitCount(child->totalUnitCount());
      queueDraftWrite(
          [id = item.id, fileId = outcome.value->fileId, key = outcome.value->key](const SyncDatabase& database) {
            database.updateItemUploaded(id, fileId, key, DraftItemState::uploaded);
          });
      // The row on screen follows the stored one at once, alone.
      item.state = std::string(rawValue(DraftItemState::uploaded));
      item.uploadedFileId = outcome.value->fileId;
      item.uploadedKey = outcome.value->key;
      if (showsRun(*run)) mirrorItem(item, index);
      run->files.push_back(*outcome.value);
      uploadItems(run, index + 1);
    });
    return;
  }
  finishItems(run);
}

// After the last item: the rows are read again for the screen, then the Transfer is completed, the
// options are applied and the link wait runs. The run ends only after that wait.
void TransferModel::finishItems(const std::shared_ptr<UploadRun>& run) {
  if (showsRun(*run)) {
    setCurrentItemId(std::nullopt);
    rereadItems(run->snapshot.id);
  }
  // A cancel that arrives after the last upload still stops before complete() is called.
  if (run->cancelled()) return endRun(run);
  // Cancel is switched off once complete() starts, since a completed Transfer cannot be reopened.
  if (showsRun(*run)) setCanCancel(false);
  offThreadOn(&runPool_, [run, stop = run->stop.get_token()] {
    return run->service->complete(run->transferId, run->quivelId, run->folderIds, run->fileIds, run->files, stop);
  }) | onOwner(guard_, [this, run](Outcome<TransferDTO> outcome) {
    const auto& draftId = run->snapshot.id;
    if (!outcome.value) {
      recordFailure(outcome.error, false, draftId);
      return endRun(run);
    }
    if (showsRun(*run)) setCompleteSucceededThisRun(true);
    // The draft moves to zipWait under the id returned by complete().
    writeDraftState(draftId, DraftState::zipWait, outcome.value->id, std::nullopt, std::nullopt);
    applyOptionsAfterComplete(run->snapshot, run->transferId, run->quivelId, run->service)
         | onOwner(guard_, [this, run](OptionsOutcome options) {
          waitForLink(run->snapshot, run->transferId, run->service, true, options) | onOwner(guard_, [this, run] {
            endRun(run);
          });
        });
  });
}

// Splits the local items' budget of 100 units each by byte size. For sizes 100, 300 and 0, the
// weights are 100, 300 and 1, the total is 401 and the budget is 300. That gives 300·100/401 = 74,
// 300·300/401 = 224, and 300 − 298 = 2 for the last item.
std::map<std::string, std::int64_t> TransferModel::progressShares(const std::vector<TransferDraftItem>& items) {
  std::vector<const TransferDraftItem*> locals;
  for (const auto& item : items)
    if (isKind(item, DraftItemKind::local)) locals.push_back(&item);
  std::map<std::string, std::int64_t> shares;
  if (locals.empty()) return shares;

  // Weights and budget can each reach INT64_MAX: products and sums are taken in 128 bits.
  std::vector<__int128> weights;
  __int128 total = 0;
  for (const auto* item : locals) {
    weights.push_back(std::max<std::int64_t>(itemBytes(*item), 1));
    total += weights.back();
  }
  // The budget matches what the local items would get at 100 each. Server items keep their own 100
  // units apart from it.
  const __int128 budget = static_cast<__int128>(locals.size()) * unitsPerItem;
  __int128 given = 0;
  for (std::size_t i = 0; i < locals.size(); ++i) {
    // Integer division truncates, and the last item takes the remainder. The sum therefore equals
    // the budget unless a share was raised to 1.
    __int128 share = i + 1 < locals.size() ? weights[i] * budget / total : budget - given;
    if (share < 1) share = 1;
    given += share;
    shares[locals[i]->id] = static_cast<std::int64_t>(share);
  }
  return shares;
}

}  // namespace orvane::app
