// Drafts outlive the application: the launch pass, the restore of the active draft, and the
// reload when the file provider has staged a draft.

#include "app/transfer/TransferErrorCatalogue.h"
#include "app/transfer/TransferModelInternal.h"
#include "kit/transfer/TransferError.h"
#include "kit/transfer/TransferLog.h"

namespace orvane::app {

namespace {

// Passed to the sweep as its age limit in days.
constexpr int sweepAfterDays = 7;

}  // namespace

// Adopts the newest active draft of any domain, without reading its password, and shows its items.
// If the items cannot be read, the list is empty.
void TransferModel::restoreActiveDraft() {
  reloadTargets();
  const auto database = databaseProvider_();
  if (!database) return;
  const auto stored =
      readOrNothing([&] { return database->activeDraftAnyDomain(SyncDatabase::DraftPassword::unread); });
  // The outer optional is empty when the read failed, the inner one when there is no active draft.
  if (!stored || !*stored) return;
  adoptStoredDraft(**stored);
  setItems(readOrNothing([&] { return database->draftItems((*stored)->id); }).value_or(std::vector<TransferDraftItem>{}));
  QMetaObject::invokeMethod(this, [this] { ensurePlanLoaded(); }, Qt::QueuedConnection);
}

bool TransferModel::reloadDraftFromDatabase() {
  const auto database = databaseProvider_();
  if (!database) return false;
  // The same read as the off-thread poll, done synchronously, with the shown id empty when no
  // draft is shown.
  return applyDraftReload(readDraftReload(*database, draft_ ? draft_->id : std::string(), items_.size()));
}

QFuture<bool> TransferModel::reloadDraftOffMainThread() {
  const auto database = databaseProvider_();
  if (!database) return QtFuture::makeReadyFuture(false);
  // The shown id and item count are captured now. The result is applied only if the same draft is
  // still shown when it returns.
  return offThread([database, shownId = draft_ ? draft_->id : std::string(), shownCount = items_.size()] {
           return readDraftReload(*database, shownId, shownCount);
         })
         | onOwner(guard_, [this](Outcome<DraftReload> outcome) {
             // A draft shown or gone meanwhile makes the read stale: the next poll reads again.
             if (!outcome.value || outcome.value->shownId != (draft_ ? draft_->id : std::string())) return false;
             return applyDraftReload(std::move(*outcome.value));
           });
}

TransferModel::DraftReload TransferModel::readDraftReload(const SyncDatabase& database, std::string shownId,
                                                          std::size_t shownCount) {
  DraftReload reload{std::move(shownId), std::nullopt, std::nullopt};
  // The poll asks for ids and states only: never the keyring.
  const auto stored = readOrNothing([&] { return database.activeDraftAnyDomain(SyncDatabase::DraftPassword::unread); });
  if (!stored || !*stored) return reload;
  reload.stored = **stored;
  // With nothing shown, every row of the stored draft is read.
  if (reload.shownId.empty()) {
    reload.items = readOrNothing([&] { return database.draftItems(reload.stored->id); })
                       .value_or(std::vector<TransferDraftItem>{});
  } else if (reload.stored->id == reload.shownId) {
    // The file provider only adds items: a list of the same length is the one shown.
    const auto count = readOrNothing([&] { return database.draftItemCount(reload.shownId); });
    // A failed count or a different count triggers a full read. For a different stored draft,
    // items stay empty and applyDraftReload rejects it.
    if (!count || *count != shownCount) reload.items = readOrNothing([&] { return database.draftItems(reload.shownId); });
  }
  return reload;
}

bool TransferModel::applyDraftReload(DraftReload reload) {
  if (!reload.stored) return false;
  // While the model's own writes are queued the rows are older than what shows: they are read
  // at a later poll.
  const bool rowsBehind = draftQueueLength_ > 0;
  // With nothing shown, the stored draft is adopted, unless the model's own writes are still
  // queued.
  if (!draft_) {
    if (rowsBehind) return false;
    reloadTargets();
    adoptStoredDraft(*reload.stored);
    setItems(std::move(reload.items).value_or(std::vector<TransferDraftItem>{}));
    QMetaObject::invokeMethod(this, [this] { ensurePlanLoaded(); }, Qt::QueuedConnection);
    // Returns whether a draft is now shown.
    return draft_.has_value();
  }
  const auto state = draftStateFromRaw(draft_->state);
  // Only staged or offline-queued drafts take reloaded rows. An uploading or finished draft keeps
  // what the screen shows.
  if (state != DraftState::staged && state != DraftState::queuedOffline) return false;
  if (reload.stored->id != draft_->id) return false;
  // Reported as handled even though the rows wait for a later poll.
  if (rowsBehind) return true;
  if (reload.items) setItems(std::move(*reload.items));
  return true;
}

bool TransferModel::holdsFailedDraft() const {
  if (!draft_) return false;
  const auto state = draftStateFromRaw(draft_->state);
  return state == DraftState::failed || state == DraftState::failedPostComplete;
}

// An active draft wins. Otherwise the newest failed draft is shown with its stored error and no
// cancel.
void TransferModel::restoreAtLaunch() {
  restoreActiveDraft();
  const auto database = databaseProvider_();
  if (draft_ || !database) return;
  const auto failed =
      readOrNothing([&] { return database->newestFailedDraftAnyDomain(SyncDatabase::DraftPassword::unread); });
  if (!failed || !*failed) return;
  const auto& stored = **failed;
  adoptStoredDraft(stored);
  readItemsNow(*database, stored.id);
  setCanCancel(false);
  setErrorMessage(
      userMessageForCode(stored.errorCode, draftStateFromRaw(stored.state) == DraftState::failedPostComplete));
  QMetaObject::invokeMethod(this, [this] { ensurePlanLoaded(); }, Qt::QueuedConnection);
}

// The sweep runs on the draft pool first. Resuming runs on the main thread once the sweep ends,
// whether or not it succeeded.
QFuture<void> TransferModel::resumeDraftsAfterLaunch() {
  const auto database = databaseProvider_();
  if (!database) return finishedFuture();
  // The sweep removes the swept drafts' passwords too: not on the main thread.
  return unwrapOn(offThreadOn(&draftPool_, [database] { database->sweepTerminalDraftsAnyDomain(sweepAfterDays); })
                      | onOwner(guard_, [this](const Outcome<std::monostate>&) { return resumeAfterSweep(); }),
                  guard_->anchor());
}

QFuture<void> TransferModel::resumeAfterSweep() {
  const auto database = databaseProvider_();
  if (!database) return finishedFuture();
  auto drafts = std::make_shared<std::vector<TransferDraft>>(
      readOrNothing([&] { return database->draftsNeedingResumeAnyDomain(SyncDatabase::DraftPassword::unread); })
          .value_or(std::vector<TransferDraft>{}));
  // With no draft needing resume, the launch restore runs at once.
  if (drafts->empty()) {
    restoreAtLaunch();
    return finishedFuture();
  }
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  auto ended = done->future();
  // handledAny is shared through every async step, so the final check sees each draft handled.
  resumeNext(std::move(drafts), 0, std::make_shared<bool>(false), std::move(done));
  return ended;
}

void TransferModel::resumeNext(std::shared_ptr<std::vector<TransferDraft>> drafts, std::size_t index,
                               std::shared_ptr<bool> handledAny, std::shared_ptr<QPromise<void>> done) {
  // Uploading drafts are handled inline. A zipWait draft suspends the loop until its poll ends and
  // then resumes at the next index, so drafts are handled one at a time, in order.
  for (; index < drafts->size(); ++index) {
    const auto& stored = (*drafts)[index];
    // A run of this process started meanwhile: it is no leftover of the last one.
    if (uploadTask_ && uploadTask_->snapshot.id == stored.id) continue;
    const auto state = draftStateFromRaw(stored.state);
    // An upload cut short by the last exit is marked failed with the interrupted code. The draft
    // is shown with that message and cannot be cancelled.
    if (state == DraftState::uploading) {
      // The last run quit mid-upload; whatever it left open on the service is cancelled only if
      // the user discards the draft.
      *handledAny = true;
      adoptStoredDraft(stored);
      if (const auto database = databaseProvider_()) readItemsNow(*database, stored.id);
      setCanCancel(false);
      setCurrentItemId(std::nullopt);
      setErrorMessage(std::string(interruptedMessage));
      writeDraftState(stored.id, DraftState::failed, std::nullopt, std::nullopt, std::string(interruptedErrorCode));
      continue;
    }
    if (state == DraftState::zipWait) {
      *handledAny = true;
      resumeZipWaitPoll(stored, databaseProvider_()) | onOwner(guard_, [this, drafts, index, handledAny, done] {
        resumeNext(drafts, index + 1, handledAny, done);
      });
      return;
    }
  }
  // The launch restore runs only if no draft was resumed. Otherwise the last resumed draft stays
  // on screen.
  if (!*handledAny) restoreAtLaunch();
  done->finish();
}

QFuture<void> TransferModel::resumeZipWaitPoll(const TransferDraft& stored,
                                               std::shared_ptr<const SyncDatabase> database) {
  adoptStoredDraft(stored);
  if (database) readItemsNow(*database, stored.id);
  setCompleteSucceededThisRun(true);
  const auto service = serviceProvider_();
  // Without a transfer id, a service or a database, the poll cannot run, and a NoSessionError is
  // recorded.
  if (!stored.transferId || !service || !database) {
    recordFailure(std::make_exception_ptr(NoSessionError()), true, stored.id);
    return finishedFuture();
  }
  // The password is read on the draft queue, then the one poll runs on the run pool.
  return unwrapOn(offThreadOn(&draftPool_, [database, id = stored.id] { return database->draftPassword(id); })
          | onOwner(guard_, [this, stored, service](Outcome<std::optional<std::string>> password) {
              auto withPassword = stored;
              // A failed password read is treated as no password.
              withPassword.password = password.value.value_or(std::nullopt);
              return pollZipOnce(withPassword, service);
            }),
                  guard_->anchor());
}

QFuture<void> TransferModel::pollZipOnce(const TransferDraft& stored, std::shared_ptr<const TransferServicing> service) {
  const auto webBaseURL = webBaseURLProvider_();
  const auto username = resolvedTarget(stored).username;
  return unwrapOn(offThreadOn(&runPool_, [service, transferId = *stored.transferId, webBaseURL, username,
                                  password = stored.password, stop = stop_.get_token()] {
           using namespace std::chrono_literals;
           // A zero timeout makes exactly one poll.
           return service->waitForZip(transferId, webBaseURL, username, password, 1s, 0s, stop);
         })
       | onOwner(guard_,
            [this, stored, service, webBaseURL](Outcome<url::URL> outcome) -> QFuture<void> {
              if (outcome.value) {
                const auto& link = *outcome.value;
                // The link is shown only if this draft is still on screen. It is always stored,
                // and the draft is marked done.
                if (currentDraft(stored.id)) setShareURL(link);
                writeDraftState(stored.id, DraftState::done, std::nullopt, link.string(), std::nullopt);
                if (const auto notifier = notifierProvider_()) notifier->notifyTransferReady(link, manageURL(webBaseURL));
                return finishedFuture();
              }
              try {
                std::rethrow_exception(outcome.error);
              } catch (const TransferError& e) {
                // zipFailed is a final failure. zipTimeout, or any other error after it is logged,
                // falls back to the full link wait.
                if (e.kind == TransferError::Kind::zipFailed) {
                  recordFailure(outcome.error, true, stored.id);
                  return finishedFuture();
                }
                if (e.kind == TransferError::Kind::zipTimeout) {
                  return waitForLink(stored, *stored.transferId, service, false, OptionsOutcome::allApplied);
                }
              } catch (...) {
              }
              transferLog().error("orvane transfer: resume zip-wait poll failed transiently for draft " + stored.id +
                                  ", leaving it in .zipWait: " + log::errorText(outcome.error));
              // The screen shows "Preparing your link…": a wait must stand behind it, and its own
              // failure leads to the error screen's Try Again.
              return waitForLink(stored, *stored.transferId, service, false, OptionsOutcome::allApplied);
            }),
                  guard_->anchor());
}

}  // namespace orvane::app
