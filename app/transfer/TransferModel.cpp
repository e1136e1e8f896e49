/*
 * Holds the Transfer model's main-thread state and the writers that change it. Observed setters
 * emit only on a real change. Derived values such as canSend and totalBytes are read from the
 * current fields. Writers queue each database change on the single-thread draft pool and update
 * the in-memory draft at once, but only while that draft is still current by id. Answers for a
 * draft that was replaced or discarded are dropped. Going away stops the work, waits for both
 * pools within one time budget, then releases the guard so pending continuations drop.
 */
#include "app/transfer/TransferModel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>

#include "app/transfer/TransferModelInternal.h"

namespace orvane::app {
namespace {

// How long the model's going waits for its calls: part of the few seconds a quit may take.
constexpr std::chrono::seconds exitWait{2};

}  // namespace

// Gives the text stored in the draft's source; an out-of-range value falls back to "panel".
std::string_view rawValue(TransferStageSource source) {
  switch (source) {
    case TransferStageSource::panel: return "panel";
    case TransferStageSource::icon: return "icon";
    case TransferStageSource::finderAction: return "finder_action";
  }
  return "panel";
}

TransferModel::TransferModel(ServiceProvider serviceProvider, DatabaseProvider databaseProvider,
                             SyncedDomainIdsProvider syncedDomainIdsProvider, WebBaseURLProvider webBaseURLProvider,
                             StatusProvider statusProvider, NotifierProvider notifierProvider,
                             TransferTargetStore targetStore, std::shared_ptr<AppClock> clock, ClipboardSink clipboard,
                             IdentifierLookup identifierLookup, QObject* parent)
    : QObject(parent),
      serviceProvider_(std::move(serviceProvider)),
      databaseProvider_(std::move(databaseProvider)),
      syncedDomainIdsProvider_(std::move(syncedDomainIdsProvider)),
      webBaseURLProvider_(std::move(webBaseURLProvider)),
      statusProvider_(std::move(statusProvider)),
      notifierProvider_(std::move(notifierProvider)),
      targetStore_(std::move(targetStore)),
      clock_(std::move(clock)),
      clipboard_(std::move(clipboard)),
      identifierLookup_(std::move(identifierLookup)),
      guard_(std::make_shared<OwnerGuard>(this)),
      fractionRelay_(std::make_shared<FractionRelay>(this)) {
  // One upload at a time per run, besides link waits of earlier drafts and the launch pass.
  runPool_.setMaxThreadCount(4);
  // A single thread runs the queued draft reads and writes one after another, in the order they
  // were queued.
  draftPool_.setMaxThreadCount(1);
  // Goes through the setter, so the default-target signal fires when the store has an id.
  setDefaultTargetId(targetStore_.defaultQuivelId());
  restoreActiveDraft();
}

TransferModel::~TransferModel() {
  // Stop is asked first, so calls that watch these tokens can end within the bounded wait below.
  stop_.request_stop();
  if (uploadTask_) uploadTask_->stop.request_stop();
  // The pools' calls end first, then the guard drops the continuations still waiting for them,
  // here on this thread while the members live: an unfinished promise among their captures runs
  // its own continuations as it goes. The wait is bounded, since the model goes as the program
  // quits: a call still blocked then keeps only what it captured, and its pool is left to it.
  const auto waitEnds = std::chrono::steady_clock::now() + exitWait;
  // Both waits share one budget: if the runs take 1.5 s, the drafts get about 0.5 s. The value is
  // clamped at 0, since a negative value would mean no limit to the pool.
  const auto remainingMs = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waitEnds - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  };
  const bool runsEnded = runPool_.waitForDone(remainingMs());
  const bool draftsEnded = draftPool_.waitForDone(remainingMs());
  if (!runsEnded || !draftsEnded) {
    transferLog().error("orvane transfer: calls still running as the Transfer model goes; left to end on their own");
    // Taken down on the shared pool once their calls ended (the program's quit bounds that wait).
    QThreadPool::globalInstance()->start([run = runPoolOwner_.release(), drafts = draftPoolOwner_.release()] {
      run->waitForDone();
      drafts->waitForDone();
      delete run;
      delete drafts;
    });
  }
  guard_->release();
  // Progress fractions that arrive after this point reach no model.
  fractionRelay_->detach();
  // The root progress is shared and may outlive the model, so its observer is cleared here.
  if (rootProgress_) rootProgress_->setChangeObserver(nullptr);
}

QString TransferModel::text(const std::optional<std::string>& value) {
  // None gives a null QString, not an empty one.
  return value ? QString::fromStdString(*value) : QString();
}

QString TransferModel::shareURLText() const {
  return shareURL_ ? QString::fromStdString(shareURL_->string()) : QString();
}

// ---- observed setters ----

#define ORVANE_OBSERVED_SETTER(Name, Type, field, signal) \
  void TransferModel::Name(Type value) {                  \
    if (field == value) return;                           \
    field = value;                                        \
    emit signal();                                        \
  }

// Each setter compares first, so an equal value emits nothing; the signal comes after the
// assignment, so listeners read the new value.
ORVANE_OBSERVED_SETTER(setNeedsConfirmation, bool, needsConfirmation_, needsConfirmationChanged)
ORVANE_OBSERVED_SETTER(setCanCancel, bool, canCancel_, canCancelChanged)
ORVANE_OBSERVED_SETTER(setErrorMessage, const std::optional<std::string>&, errorMessage_, errorMessageChanged)
ORVANE_OBSERVED_SETTER(setOptionsUpgradeHint, const std::optional<std::string>&, optionsUpgradeHint_,
                       optionsUpgradeHintChanged)
ORVANE_OBSERVED_SETTER(setUnprotectedLinkWarning, const std::optional<std::string>&, unprotectedLinkWarning_,
                       unprotectedLinkWarningChanged)
ORVANE_OBSERVED_SETTER(setCurrentItemId, const std::optional<std::string>&, currentItemId_, currentItemIdChanged)
ORVANE_OBSERVED_SETTER(setRecentTransfers, const std::vector<TransferHistoryRow>&, recentTransfers_,
                       recentTransfersChanged)
ORVANE_OBSERVED_SETTER(setPlanByQuivel, const PlanMap&, planByQuivel_, planByQuivelChanged)
ORVANE_OBSERVED_SETTER(setPlanFetchesInFlight, const IdSet&, planFetchesInFlight_, planFetchesInFlightChanged)
ORVANE_OBSERVED_SETTER(setAvailableTargets, const std::vector<TransferTarget>&, availableTargets_,
                       availableTargetsChanged)
ORVANE_OBSERVED_SETTER(setDefaultTargetId, const std::optional<std::string>&, defaultTargetId_,
                       defaultTargetIdChanged)
ORVANE_OBSERVED_SETTER(setMountLookupTimeout, double, mountLookupTimeout_, mountLookupTimeoutChanged)
ORVANE_OBSERVED_SETTER(setUploadedFraction, double, uploadedFraction_, uploadedFractionChanged)
ORVANE_OBSERVED_SETTER(setCompleteSucceededThisRun, bool, completeSucceededThisRun_,
                       completeSucceededThisRunChanged)

ORVANE_OBSERVED_SETTER(setLinkCopied, bool, linkCopied_, linkCopiedChanged)

#undef ORVANE_OBSERVED_SETTER

void TransferModel::setShareURL(const std::optional<url::URL>& value) {
  // Clearing the URL also clears linkCopied, even when the URL was already none.
  if (!value) setLinkCopied(false);
  if (shareURL_ == value) return;
  shareURL_ = value;
  emit shareURLChanged();
}

void TransferModel::setPasswordUnreadable(bool value) {
  if (passwordUnreadable_ == value) return;
  // canSend is read before and after the change because it depends on several fields; its signal
  // fires only when it flips.
  const bool couldSend = canSend();
  passwordUnreadable_ = value;
  emit passwordUnreadableChanged();
  if (canSend() != couldSend) emit canSendChanged();
}

void TransferModel::setDraft(const std::optional<TransferDraft>& value) {
  if (draft_ == value) return;
  const bool couldSend = canSend();
  // Going to or from no draft also counts as another draft; the same id with a new state keeps the
  // hint.
  const bool anotherDraft = !value || !draft_ || value->id != draft_->id;
  draft_ = value;
  // An options hint is about its own Transfer: the next draft starts without it.
  if (anotherDraft) setOptionsUpgradeHint(std::nullopt);
  emit draftChanged();
  if (canSend() != couldSend) emit canSendChanged();
}

void TransferModel::setItems(std::vector<TransferDraftItem> value) {
  if (items_ == value) return;
  const bool couldSend = canSend();
  items_ = std::move(value);
  emit itemsChanged();
  if (canSend() != couldSend) emit canSendChanged();
}

void TransferModel::setUploadTask(std::shared_ptr<UploadRun> value) {
  if (uploadTask_ == value) return;
  uploadTask_ = std::move(value);
  emit uploadTaskChanged();
}

void TransferModel::setRootProgress(std::shared_ptr<progress::Progress> value) {
  if (rootProgress_ == value) return;
  rootProgress_ = std::move(value);
  emit rootProgressChanged();
}

// ---- derived values ----

bool TransferModel::canSend() const {
  // A failed draft with items can be sent again. A draft in any other state, one with no items, or
  // one whose password is unreadable cannot.
  if (!draft_ || items_.empty() || passwordUnreadable_) return false;
  const auto state = draftStateFromRaw(draft_->state);
  return state == DraftState::staged || state == DraftState::failed;
}

std::int64_t TransferModel::totalBytes() const {
  std::int64_t total = 0;
  // The sum saturates, so a very large total stays at the limit instead of overflowing.
  for (const auto& item : items_) total = saturatingAdd(total, itemBytes(item));
  return total;
}

bool TransferModel::showsRun(const UploadRun& run) const {
  // Both the task and the draft id must match, so a run that was replaced does not show on a newer
  // draft.
  return uploadTask_.get() == &run && draft_ && draft_->id == run.snapshot.id;
}

// ---- state writers ----

TransferDraft* TransferModel::currentDraft(const std::string& id) {
  // The pointer into draft_ is valid only until draft_ changes; it is null when the id is not the
  // current draft's.
  return draft_ && draft_->id == id ? &*draft_ : nullptr;
}

void TransferModel::queueDraftWrite(std::function<void(const SyncDatabase&)> write) {
  const auto database = databaseProvider_();
  // Without a database nothing is queued.
  if (!database) return;
  throughDraftQueue([database, write = std::move(write)] { write(*database); },
                    [](const Outcome<std::monostate>&) {});
}

void TransferModel::persistState(DraftState state) {
  // Without a database the in-memory draft is left unchanged as well.
  if (!draft_ || !databaseProvider_()) return;
  const auto id = draft_->id;
  queueDraftWrite([id, state](const SyncDatabase& database) {
    database.updateDraftState(id, state, std::nullopt, std::nullopt, std::nullopt);
  });
  // A copy goes through setDraft, so the draft and canSend signals fire as needed.
  auto next = *draft_;
  next.state = std::string(rawValue(state));
  setDraft(next);
}

void TransferModel::clearTransferId() {
  if (!databaseProvider_() || !draft_) return;
  queueDraftWrite([id = draft_->id](const SyncDatabase& database) { database.clearDraftTransferId(id); });
  auto next = *draft_;
  next.transferId.reset();
  setDraft(next);
}

void TransferModel::writeDraftState(const std::string& draftId, DraftState state,
                                    const std::optional<std::string>& transferId,
                                    const std::optional<std::string>& shareUrl,
                                    const std::optional<std::string>& errorCode) {
  if (!databaseProvider_()) return;
  // Everything is captured by value, because the write runs later on the draft pool.
  queueDraftWrite([=](const SyncDatabase& database) {
    database.updateDraftState(draftId, state, transferId, shareUrl, errorCode);
  });
  // Only the current draft is updated in memory. An unset transferId, shareUrl or errorCode keeps
  // its previous value rather than being cleared.
  if (auto* current = currentDraft(draftId)) {
    auto next = *current;
    next.state = std::string(rawValue(state));
    if (transferId) next.transferId = transferId;
    if (shareUrl) next.shareUrl = shareUrl;
    if (errorCode) next.errorCode = errorCode;
    setDraft(next);
  }
}

// Reads on the calling thread; a failed read leaves the items as they are.
void TransferModel::readItemsNow(const SyncDatabase& database, const std::string& draftId) {
  if (!currentDraft(draftId)) return;
  if (auto items = readOrNothing([&] { return database.draftItems(draftId); })) setItems(std::move(*items));
}

void TransferModel::rereadItems(const std::string& draftId) {
  const auto database = databaseProvider_();
  if (!database || !currentDraft(draftId)) return;
  // Queued on the draft pool, so the read sees every write queued before it.
  throughDraftQueue([database, draftId] { return database->draftItems(draftId); },
                    [this, draftId](Outcome<std::vector<TransferDraftItem>> outcome) {
                      // The current draft is checked again on return, since it may have changed
                      // while the read ran.
                      if (outcome.value && currentDraft(draftId)) setItems(std::move(*outcome.value));
                    });
}

// hint is the index the item is expected at; on a miss the list is searched, and an id that is not
// found is ignored.
void TransferModel::mirrorItem(const TransferDraftItem& item, std::size_t hint) {
  if (!currentDraft(item.draftId)) return;
  const auto mirror = [&](std::size_t index) {
    // An equal item emits nothing; a changed one emits only its own index, not the whole list.
    if (items_[index] == item) return;
    items_[index] = item;
    emit itemUpdated(static_cast<int>(index));
  };
  if (hint < items_.size() && items_[hint].id == item.id) return mirror(hint);
  for (std::size_t index = 0; index < items_.size(); ++index)
    if (items_[index].id == item.id) return mirror(index);
}

QFuture<void> TransferModel::addAndAdopt(const TransferDraft& draft, bool create,
                                         std::vector<TransferDraftItem> rows) {
  const auto database = databaseProvider_();
  // Without a database, a finished future is returned and nothing is written.
  if (!database) return finishedFuture();
  struct Added {
    bool created = true;
    std::optional<std::vector<TransferDraftItem>> listed;
  };
  // The promise is finished at the end of the continuation on each path through it, so an awaiter
  // resumes even when the insert failed.
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  // The draft's list comes with the insert, so the rows just written are not read back. A failed
  // insert is ignored, and a failed listing too: then the list is read on its own. A draft that is
  // not in the database would take items that are not either.
  throughDraftQueue(
      [database, draft, create, rows = std::move(rows)]() mutable {
        Added added;
        if (create) {
          try {
            // When create is false, the draft is expected to be in the database already and only
            // its items are added.
            database->createDraft(draft);
          } catch (...) {
            added.created = false;
            return added;
          }
        }
        try {
          added.listed = database->addItemsListingDraft(draft.id, std::move(rows));
        } catch (...) {
        }
        // A list still missing here stays none, and the items shown are left as they were.
        if (!added.listed) added.listed = readOrNothing([&] { return database->draftItems(draft.id); });
        return added;
      },
      [this, draft, done](Outcome<Added> outcome) {
        // created stays true when no insert was asked for.
        const bool created = outcome.value && outcome.value->created;
        // A draft still staging is adopted only while it is the one waiting; any other draft must
        // still be the current one.
        const bool pending = stagingDraft_ && stagingDraft_->id == draft.id;
        if (pending) stagingDraft_.reset();
        // Discarded or replaced meanwhile: nothing shows.
        if (created && (pending || currentDraft(draft.id))) {
          if (pending) setDraft(draft);
          if (outcome.value->listed) setItems(std::move(*outcome.value->listed));
          // Queued, so the plan load starts after this continuation has set the draft and items
          // and finished the promise.
          QMetaObject::invokeMethod(this, [this] { ensurePlanLoaded(); }, Qt::QueuedConnection);
        }
        done->finish();
      });
  return done->future();
}

}  // namespace orvane::app
