#pragma once

// The application's one Transfer state object: the draft being prepared or sent and its items,
// the upload's progress, the messages and link of the Transfer screens, the Transfer targets with
// their plan flags, and the recent Transfers.
//
// Threads: everything here lives on the main thread. Service calls (blocking kit calls) and the
// folder walk run off it with a stop token of the model's stop source and come back through
// continuations posted to the model (MainThreadContinuation.h), never once it is gone. The calls
// of a run and the link waits use the model's own pool, so that minutes of upload or archive wait
// never starve the global pool that sync shares. The draft queue, a pool of one thread, writes the
// draft rows and reads and writes the draft passwords, in the order the model asks: a write may
// wait seconds for the other program's write lock and the keyring may block or ask to be
// unlocked. Reads that must see the model's own writes go through the queue too; other mirror
// database reads are short (the file is in WAL mode) and run on the main thread.
// The upload pipeline (uploadTask) has a stop source of its own; cancelSending and discard
// request its stop. A run shows itself (items, marks, flags) only while its draft is the current
// one. Destroying the model stops every call it started; results that arrive later are dropped.
//
// Every draft change is queued for the database first and then mirrored in draft, and only while
// draft still holds the same draft: the rows are the record the launch pass and reloads read, and
// the reload waits while the queue holds the model's writes. A change whose outcome the user sees
// (new items, a removed item) shows once its write has run. Failed database bookkeeping is
// ignored; a failed run always ends in recordFailure().
//
// Observed state: each property below has a NOTIFY signal; setters compare first and neither
// store nor notify when the value is unchanged. Texts are std::string in C++ and QString only at
// the property boundary (an absent text reads as a null QString).
//
// The model reaches the rest of the application only through the providers given at
// construction, each asked anew at every use.
//
// Files: TransferModel.cpp (state, setters, persistState, clearTransferId, derived values),
// TransferModelPipeline.cpp (send, startUpload, the item loop), TransferModelLink.cpp (options
// after complete, the link), TransferModelFailure.cpp (recordFailure, cancel, retry),
// TransferModelResume.cpp (launch pass, reload), TransferModelOffline.cpp (offline queue, discard,
// resets), TransferErrorCatalogue.cpp. Staging, targets and plans, and recent Transfers live in
// their own files (see the marked block).

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/AppClock.h"
#include "app/transfer/MainThreadContinuation.h"
#include "app/transfer/PlanFetch.h"
#include "app/transfer/StagedRows.h"
#include "app/transfer/TransferNotifying.h"
#include "kit/client/ServiceRecords.h"
#include "kit/sync/SyncDatabase.h"
#include "kit/transfer/TransferDraft.h"
#include "kit/transfer/TransferRecords.h"
#include "kit/transfer/TransferServicing.h"
#include "kit/transfer/TransferTarget.h"
#include "platform/progress/Progress.h"
#include "platform/url/URL.h"

namespace orvane::app {

// Where a staging call comes from; stored in a new draft's source.
enum class TransferStageSource { panel, icon, finderAction };
std::string_view rawValue(TransferStageSource source);  // "panel", "icon", "finder_action"

// What applying the password and expiry after complete achieved. Dropped: the plan refused it
// (both refused reads as passwordDropped). Unconfirmed: the call failed for another reason, so
// whether the option holds is unknown.
// The error says that the service no longer knows the transfer id (status 404 or 410).
bool transferIdGone(const std::exception_ptr& error);

enum class OptionsOutcome { passwordDropped, expirationDropped, passwordUnconfirmed, expirationUnconfirmed, allApplied };

class TransferModel final : public QObject {
  Q_OBJECT

  Q_PROPERTY(std::optional<orvane::TransferDraft> draft READ draft NOTIFY draftChanged)
  Q_PROPERTY(std::vector<orvane::TransferDraftItem> items READ items NOTIFY itemsChanged)
  Q_PROPERTY(bool needsConfirmation READ needsConfirmation NOTIFY needsConfirmationChanged)
  Q_PROPERTY(bool canCancel READ canCancel NOTIFY canCancelChanged)
  Q_PROPERTY(QString shareURL READ shareURLText NOTIFY shareURLChanged)
  Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
  Q_PROPERTY(QString optionsUpgradeHint READ optionsUpgradeHintText NOTIFY optionsUpgradeHintChanged)
  Q_PROPERTY(QString unprotectedLinkWarning READ unprotectedLinkWarningText NOTIFY unprotectedLinkWarningChanged)
  Q_PROPERTY(QString currentItemId READ currentItemIdText NOTIFY currentItemIdChanged)
  Q_PROPERTY(std::vector<orvane::TransferHistoryRow> recentTransfers READ recentTransfers NOTIFY recentTransfersChanged)
  Q_PROPERTY(PlanMap planByQuivel READ planByQuivel NOTIFY planByQuivelChanged)
  Q_PROPERTY(IdSet planFetchesInFlight READ planFetchesInFlight NOTIFY planFetchesInFlightChanged)
  Q_PROPERTY(std::vector<orvane::TransferTarget> availableTargets READ availableTargets NOTIFY availableTargetsChanged)
  Q_PROPERTY(QString defaultTargetId READ defaultTargetIdText NOTIFY defaultTargetIdChanged)
  Q_PROPERTY(double mountLookupTimeout READ mountLookupTimeout WRITE setMountLookupTimeout NOTIFY
                 mountLookupTimeoutChanged)
  Q_PROPERTY(bool uploading READ uploading NOTIFY uploadTaskChanged)
  Q_PROPERTY(double uploadedFraction READ uploadedFraction NOTIFY uploadedFractionChanged)
  Q_PROPERTY(bool completeSucceededThisRun READ completeSucceededThisRun NOTIFY completeSucceededThisRunChanged)
  Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
  Q_PROPERTY(bool linkCopied READ linkCopied NOTIFY linkCopiedChanged)
  Q_PROPERTY(bool passwordUnreadable READ passwordUnreadable NOTIFY passwordUnreadableChanged)

 public:
  using PlanMap = std::map<std::string, PlanDTO>;
  using IdSet = std::set<std::string>;

  // The Transfer service; null when no session is available.
  using ServiceProvider = std::function<std::shared_ptr<const TransferServicing>()>;
  // The shared mirror database; null when it cannot be opened.
  using DatabaseProvider = std::function<std::shared_ptr<const SyncDatabase>()>;
  // Ids of the synced quivels in display order.
  using SyncedDomainIdsProvider = std::function<std::vector<std::string>()>;
  using WebBaseURLProvider = std::function<url::URL()>;
  // True while the primary sync status is "waiting for connection" (offline).
  using StatusProvider = std::function<bool()>;
  // The notifier; null when none is available, then nothing is posted.
  using NotifierProvider = std::function<std::shared_ptr<TransferNotifying>()>;
  // Replaces the general clipboard's content with text. Main thread.
  using ClipboardSink = std::function<void(const std::string& text)>;
  // The file provider's lookup of the item and domain a user-visible path stands for
  // (DomainManagement::getIdentifierForUserVisibleFile). The completion may run on any thread,
  // exactly once; both ids or neither.
  using IdentifierLookup = std::function<void(
      const std::filesystem::path& path,
      std::function<void(std::optional<std::string> itemId, std::optional<std::string> domainId)> completion)>;

  // Restores the targets and the active draft before returning. clock supplies every wait.
  TransferModel(ServiceProvider serviceProvider, DatabaseProvider databaseProvider,
                SyncedDomainIdsProvider syncedDomainIdsProvider, WebBaseURLProvider webBaseURLProvider,
                StatusProvider statusProvider, NotifierProvider notifierProvider, TransferTargetStore targetStore,
                std::shared_ptr<AppClock> clock, ClipboardSink clipboard, IdentifierLookup identifierLookup,
                QObject* parent = nullptr);
  ~TransferModel() override;

  // ---- observed state ----
  const std::optional<TransferDraft>& draft() const { return draft_; }
  const std::vector<TransferDraftItem>& items() const { return items_; }
  bool needsConfirmation() const { return needsConfirmation_; }
  bool canCancel() const { return canCancel_; }
  const std::optional<url::URL>& shareURL() const { return shareURL_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  const std::optional<std::string>& optionsUpgradeHint() const { return optionsUpgradeHint_; }
  const std::optional<std::string>& unprotectedLinkWarning() const { return unprotectedLinkWarning_; }
  const std::optional<std::string>& currentItemId() const { return currentItemId_; }
  const std::vector<TransferHistoryRow>& recentTransfers() const { return recentTransfers_; }
  const PlanMap& planByQuivel() const { return planByQuivel_; }
  const IdSet& planFetchesInFlight() const { return planFetchesInFlight_; }
  const std::vector<TransferTarget>& availableTargets() const { return availableTargets_; }
  const std::optional<std::string>& defaultTargetId() const { return defaultTargetId_; }
  // Where the default target is kept (the preferences save it there).
  const TransferTargetStore& targetStore() const { return targetStore_; }
  double mountLookupTimeout() const { return mountLookupTimeout_; }  // seconds
  bool uploading() const { return uploadTask_ != nullptr; }
  // The running or last upload's root progress; null before the first run and after a cancel.
  const std::shared_ptr<progress::Progress>& rootProgress() const { return rootProgress_; }
  double uploadedFraction() const { return uploadedFraction_; }
  bool completeSucceededThisRun() const { return completeSucceededThisRun_; }
  // The link went to the clipboard when it arrived; cleared with shareURL.
  bool linkCopied() const { return linkCopied_; }
  // The current draft has a password that could not be read: it is not sent until the password
  // can be read or the user sets or clears it.
  bool passwordUnreadable() const { return passwordUnreadable_; }
  // The latest clean-up of a discarded interrupted draft and the latest staging pass; a later one
  // replaces the handle without cancelling the earlier work.
  QFuture<void> pendingInterruptedDiscardTask() const { return pendingInterruptedDiscardTask_; }
  QFuture<void> pendingStageResolutionTask() const { return pendingStageResolutionTask_; }
  // The latest write of the options and the latest read of the current draft's password.
  QFuture<void> pendingOptionsWrite() const { return pendingOptionsWrite_; }
  QFuture<void> pendingPasswordRead() const { return pendingPasswordRead_; }
  // Ends once every draft write queued so far has run and been taken in.
  QFuture<void> pendingDraftWrites() const { return pendingDraftWrites_; }

  QString shareURLText() const;
  QString errorMessageText() const { return text(errorMessage_); }
  QString optionsUpgradeHintText() const { return text(optionsUpgradeHint_); }
  QString unprotectedLinkWarningText() const { return text(unprotectedLinkWarning_); }
  QString currentItemIdText() const { return text(currentItemId_); }
  QString defaultTargetIdText() const { return text(defaultTargetId_); }

  void setNeedsConfirmation(bool value);
  void setDefaultTargetId(const std::optional<std::string>& value);
  void setMountLookupTimeout(double seconds);

  // ---- derived values ----
  // A "staged" or "failed" draft with at least one item.
  bool canSend() const;
  // The items' sizes truncated to whole bytes; saturates at INT64_MAX.
  std::int64_t totalBytes() const;

  // ---- state writers: database first, then the in-memory draft when it is still the same ----
  void persistState(DraftState state);
  // Clears the transfer id in memory even when the database write fails.
  void clearTransferId();

  // ---- upload pipeline ----
  // "Create Transfer": asks for confirmation above 10 GiB or 1000 items, else starts the upload.
  QFuture<void> send();
  // Starts the pipeline; the future ends with the run (link, recorded failure or cancel) once its
  // writes are stored, at once when nothing starts (a run already going on, no draft, a draft being
  // discarded, offline).
  QFuture<void> startUpload();
  // Root units per local item, about 100 each, weighted by size; the last takes the remainder.
  static std::map<std::string, std::int64_t> progressShares(const std::vector<TransferDraftItem>& items);

  // ---- link completion ----
  QFuture<OptionsOutcome> applyOptionsAfterComplete(const TransferDraft& snapshot, const std::string& transferId,
                                                    const std::string& quivelId,
                                                    std::shared_ptr<const TransferServicing> service);
  QFuture<void> waitForLink(const TransferDraft& snapshot, const std::string& transferId,
                            std::shared_ptr<const TransferServicing> service, bool copyLink, OptionsOutcome outcome);

  // ---- failure, cancel and retry ----
  // Shows the message when draftId is the current draft, stores state and code, posts the
  // failure notification (not awaited).
  void recordFailure(const std::exception_ptr& error, bool afterComplete, const std::string& draftId);
  // Stops a running upload that has a transfer id; the draft goes back to "staged".
  void cancelSending();
  // Starts the pipeline again for a "failed" or "failed_post_complete" draft.
  QFuture<void> retry();
  void resetLocalItemsToPending();

  // ---- restore and resume at launch ----
  void restoreActiveDraft();
  // True when the caller should show the staged screen. Reads on the calling thread.
  bool reloadDraftFromDatabase();
  // The draft shown is one that failed (a run cut off by a quit among them): the panel opens on
  // its error screen until it is tried again or discarded.
  bool holdsFailedDraft() const;
  // The same, read on a worker: what a poll uses, so the main thread never waits on the database.
  QFuture<bool> reloadDraftOffMainThread();
  QFuture<void> resumeDraftsAfterLaunch();

  // ---- offline queue, discard, resets ----
  // Starts at most one queued draft, when online and no upload runs.
  QFuture<void> sendDueOfflineDrafts();
  // Stops the draft's run at once and deletes its row on the draft queue; the future says whether
  // the draft is gone (true when there was none), once the delete ran. A draft whose delete failed
  // stays, its run stopped. Meanwhile the draft takes no new items and no run. draftDiscarded()
  // comes first, while the draft still shows.
  QFuture<bool> discard();
  void resetDraftState();
  void resetAfterDone();
  // The done screen's Back: deletes the finished draft (a failure is ignored: the launch sweep
  // removes it) and resets after done.
  void closeFinishedDraft();
  // Sign-out: stops the run and clears every observed value, as at a fresh start.
  void reset();
  // A quivel's drafts were wiped: resets when the current draft's row is gone.
  void resetIfDraftRemoved();
  // The draft's stored password is read again (after the keyring was unlocked).
  void reloadDraftPassword();

  // ==== staging, targets and plans, recent Transfers (their own files) ====
  // Staging (TransferModelStaging.cpp). Each staging pass resolves its paths at once, each lookup
  // bounded by mountLookupTimeout; paths inside a synced quivel become server items, the rest are
  // walked on a worker. The draft is found or made on the main thread in the order of the passes,
  // so overlapping passes fill one staged draft; its rows are written on the draft queue and shown
  // once written. Nothing without a database.
  void stage(std::vector<std::filesystem::path> paths, TransferStageSource source);
  // The futures end when the items are in the draft (or nothing was staged).
  QFuture<void> addMountItems(const std::vector<OrvaneStageItem>& items, TransferStageSource source);
  QFuture<void> addLocalItems(std::vector<std::filesystem::path> paths, TransferStageSource source);
  // The staged draft to add to: the current one, one a pass is making, a synced quivel's, or a new
  // one (create: its row is still to be written, ahead of its items); none when there is no
  // database or no quivel to put it in.
  struct StagingDraft {
    TransferDraft draft;
    bool create = false;
  };
  std::optional<StagingDraft> ensureDraft(TransferStageSource source);
  // Password cut to 30 user-perceived characters, expiry held to 1...90 days; none clears, but
  // keeps a stored password that is still being read or cannot be read (clearPassword removes it).
  // Written on the draft queue, mirrored in draft at once.
  void updateOptions(const std::optional<std::string>& password, const std::optional<std::int64_t>& expireDays);
  void clearPassword();
  // Deletes the item's row; the entry leaves items once the delete succeeded.
  void removeItem(const std::string& id);

  // Targets and plans (TransferModelTargets.cpp).
  void reloadTargets();
  std::optional<TransferTarget> defaultTarget() const;
  std::optional<TransferTarget> fallbackTarget() const;
  std::optional<TransferTarget> target(const std::string& quivelId) const;
  // The draft's stored target, else its domain's quivel; always has an id.
  TransferTarget resolvedTarget(const TransferDraft& draft) const;
  // Only for a staged draft while no upload runs.
  void selectTarget(const TransferTarget& target);
  static std::optional<TransferTarget> nextTarget(const std::optional<std::string>& after,
                                                  const std::vector<TransferTarget>& in);
  // None while the plan is not known.
  std::optional<PlanDTO> planForTarget() const;
  // One fetch chain per quivel (a failed fetch is tried once more after two seconds).
  QFuture<void> ensurePlanLoaded();

  // Recent Transfers (TransferModelRecent.cpp).
  // A stop request on cancel before every answer is in ends the refresh without a change and
  // without a failure line (the screen that asked for it is gone).
  QFuture<void> refreshRecentTransfers(std::stop_token cancel = {});
  QFuture<void> revoke(const TransferHistoryRow& row);
  void copyShareLink(const TransferHistoryRow& row);
  // The done screen's Copy: the link to the clipboard, which linkCopied then says. False without
  // a link.
  bool copyShareURL();

 private:
  std::unique_ptr<PlanFetch> planFetch_;  // made on first use

 public:
  // ==== end of staging, targets and plans, recent Transfers ====

 signals:
  void draftChanged();
  void itemsChanged();
  void needsConfirmationChanged();
  void canCancelChanged();
  void shareURLChanged();
  void errorMessageChanged();
  void optionsUpgradeHintChanged();
  void unprotectedLinkWarningChanged();
  void currentItemIdChanged();
  void recentTransfersChanged();
  void planByQuivelChanged();
  void planFetchesInFlightChanged();
  void availableTargetsChanged();
  void defaultTargetIdChanged();
  void mountLookupTimeoutChanged();
  void uploadTaskChanged();
  void rootProgressChanged();
  void uploadedFractionChanged();
  void completeSucceededThisRunChanged();
  void canSendChanged();
  void linkCopiedChanged();
  void passwordUnreadableChanged();
  // A discard removed the draft; sent just before the model lets go of it, so that the screen
  // that asked can leave before the model's empty state shows.
  void draftDiscarded();
  // One entry of items changed in place (same id, same position); itemsChanged is not emitted.
  void itemUpdated(int index);

 private:
  struct UploadRun;
  struct FractionRelay;

  static QString text(const std::optional<std::string>& value);

  // Observed setters: compare, store, notify.
  void setDraft(const std::optional<TransferDraft>& value);
  void setItems(std::vector<TransferDraftItem> value);
  void setCanCancel(bool value);
  void setShareURL(const std::optional<url::URL>& value);
  void setErrorMessage(const std::optional<std::string>& value);
  void setOptionsUpgradeHint(const std::optional<std::string>& value);
  void setUnprotectedLinkWarning(const std::optional<std::string>& value);
  void setCurrentItemId(const std::optional<std::string>& value);
  void setRecentTransfers(const std::vector<TransferHistoryRow>& value);
  void setPlanByQuivel(const PlanMap& value);
  void setPlanFetchesInFlight(const IdSet& value);
  void setAvailableTargets(const std::vector<TransferTarget>& value);
  void setUploadTask(std::shared_ptr<UploadRun> value);
  void setRootProgress(std::shared_ptr<progress::Progress> value);
  void setUploadedFraction(double value);
  void setCompleteSucceededThisRun(bool value);
  void setLinkCopied(bool value);
  void setPasswordUnreadable(bool value);

  // Clears the draft's transfer id and sets its uploaded local items pending again.
  void forgetTransferId(const std::string& draftId);
  // True while run is the upload task and its draft the current one: only then does it show.
  bool showsRun(const UploadRun& run) const;
  // Stops the run of the draft (if any runs), detaches it at once and clears what it showed.
  // Gives the transfer id it had obtained (empty when none).
  std::string stopRunOf(const std::string& draftId);
  // Takes a draft read from the database (without its password) as the current one and reads its
  // password on the draft queue.
  void adoptStoredDraft(const TransferDraft& stored);
  // Reads the draft's password off the main thread; an unreadable one sets passwordUnreadable.
  QFuture<void> loadPassword(const std::string& draftId);
  // Cancels on the service what a discarded draft's upload left open.
  void cancelDiscardedUpload(const TransferDraft& discarded, const std::shared_ptr<const TransferServicing>& service);
  // Removes a deleted draft's password from the keyring on the draft queue.
  void forgetPasswordOf(const std::string& draftId);
  // Runs next once no password read is pending (at once when none is).
  void whenPasswordKnown(std::function<void()> next);
  void runPasswordWaiters();
  // Stores the options on the draft queue and mirrors them in draft. passwordGiven: an absent
  // password clears the stored one even while it is unknown.
  void writeOptions(const std::optional<std::string>& password, const std::optional<std::int64_t>& expireDays,
                    bool passwordGiven);
  // The stored item in items (same id) takes the new state in place; hint: where it likely is.
  void mirrorItem(const TransferDraftItem& item, std::size_t hint);

  // Runs work (blocking, no arguments) on the draft queue behind everything queued before, then
  // then(Outcome of work) on the main thread; pendingDraftWrites follows it. TransferModelInternal.h.
  template <class Work, class Then>
  void throughDraftQueue(Work work, Then then);
  // A bookkeeping write on the draft queue; its failure is ignored.
  void queueDraftWrite(std::function<void(const SyncDatabase&)> write);

  // The draft when it is still the one with this id.
  TransferDraft* currentDraft(const std::string& id);
  // Re-reads the draft's items into items behind the queued writes; a failed read keeps them.
  void rereadItems(const std::string& draftId);
  // The same at once, on the main thread: for drafts the model has not written to (launch,
  // offline queue, reload while the queue is empty).
  void readItemsNow(const SyncDatabase& database, const std::string& draftId);
  // What a reload reads, for the draft shown when it started (empty: none shown).
  struct DraftReload {
    std::string shownId;
    std::optional<TransferDraft> stored;
    // The stored draft's items, when none was shown or the shown one's count changed.
    std::optional<std::vector<TransferDraftItem>> items;
  };
  static DraftReload readDraftReload(const SyncDatabase& database, std::string shownId, std::size_t shownCount);
  bool applyDraftReload(DraftReload reload);
  // Adds the rows to the draft on the draft queue (creating the draft first when create; a failed
  // insert is ignored, a failed create adds nothing), then takes draft as the current one and its
  // items as the database then holds them (kept when they cannot be read), unless the draft was
  // discarded or replaced meanwhile. The future ends when it is done.
  QFuture<void> addAndAdopt(const TransferDraft& draft, bool create, std::vector<TransferDraftItem> rows);
  // Writes a new state (and optional fields) and mirrors it in draft when still current.
  void writeDraftState(const std::string& draftId, DraftState state, const std::optional<std::string>& transferId,
                       const std::optional<std::string>& shareUrl, const std::optional<std::string>& errorCode);

  // Pipeline steps (TransferModelPipeline.cpp).
  void recordNoSession();
  void runUpload(const std::shared_ptr<UploadRun>& run);
  void ensureTransferId(const std::shared_ptr<UploadRun>& run, std::function<void(std::optional<std::string>)> next);
  // rows: the draft's rows as stored (none when they could not be read).
  void beginProgress(const std::shared_ptr<UploadRun>& run, std::optional<std::vector<TransferDraftItem>> rows);
  void uploadItems(const std::shared_ptr<UploadRun>& run, std::size_t from);
  void endRun(const std::shared_ptr<UploadRun>& run);
  void finishItems(const std::shared_ptr<UploadRun>& run);
  void observeRootProgress(const std::shared_ptr<progress::Progress>& root);
  void releaseRootProgressObservation();
  // The link wait of a draft left in "zip_wait" at launch.
  QFuture<void> resumeZipWaitPoll(const TransferDraft& draft, std::shared_ptr<const SyncDatabase> database);
  // The launch pass after the sweep.
  QFuture<void> resumeAfterSweep();
  // The active draft, or else the failed draft left by an earlier run, which waits on its error
  // screen for Try Again or Discard.
  void restoreAtLaunch();
  QFuture<void> pollZipOnce(const TransferDraft& draft, std::shared_ptr<const TransferServicing> service);
  void resumeNext(std::shared_ptr<std::vector<TransferDraft>> drafts, std::size_t index,
                  std::shared_ptr<bool> handledAny, std::shared_ptr<QPromise<void>> done);
  void sendNextOffline(std::shared_ptr<std::vector<TransferDraft>> drafts, std::size_t index,
                       std::shared_ptr<QPromise<void>> done);
  void startNotifyFailed(const std::string& message);

  // Fixed at construction.
  const ServiceProvider serviceProvider_;
  const DatabaseProvider databaseProvider_;
  const SyncedDomainIdsProvider syncedDomainIdsProvider_;
  const WebBaseURLProvider webBaseURLProvider_;
  const StatusProvider statusProvider_;
  const NotifierProvider notifierProvider_;
  const TransferTargetStore targetStore_;
  const std::shared_ptr<AppClock> clock_;
  const ClipboardSink clipboard_;
  const IdentifierLookup identifierLookup_;
  // Stopped when the model goes; every call the model starts carries its token.
  std::stop_source stop_;
  // Run calls and link waits; the draft queue (one thread, in order). Declared before anything a
  // task may reach, so they are waited for last. Owned through a pointer: a call still blocked when
  // the model goes (a keyring that does not answer) is left to end on its own, and its pool is
  // taken down after it.
  std::unique_ptr<QThreadPool> runPoolOwner_ = std::make_unique<QThreadPool>();
  std::unique_ptr<QThreadPool> draftPoolOwner_ = std::make_unique<QThreadPool>();
  QThreadPool& runPool_ = *runPoolOwner_;
  QThreadPool& draftPool_ = *draftPoolOwner_;
  // Work on the draft queue not yet taken in on the main thread, and the latest of it.
  std::size_t draftQueueLength_ = 0;
  QFuture<void> pendingDraftWrites_;
  // A staged draft made by a staging pass whose write is still queued: overlapping passes add to
  // it. Cleared once adopted, or when the draft is discarded or the model reset.
  std::optional<TransferDraft> stagingDraft_;
  // The draft whose delete is queued (empty when none).
  std::string discardingDraftId_;
  // A queued draft found an upload running: the run's end tries the queue again.
  bool offlineQueueWaiting_ = false;
  // Which draft the password state below is about; the read of another draft is dropped.
  std::string passwordDraftId_;
  bool passwordLoading_ = false;
  QFuture<void> pendingPasswordRead_;
  std::vector<std::function<void()>> passwordWaiters_;
  QFuture<void> pendingOptionsWrite_;

  // Observed state (main thread).
  std::optional<TransferDraft> draft_;
  std::vector<TransferDraftItem> items_;
  bool needsConfirmation_ = false;
  bool canCancel_ = false;
  std::optional<url::URL> shareURL_;
  std::optional<std::string> errorMessage_;
  std::optional<std::string> optionsUpgradeHint_;
  std::optional<std::string> unprotectedLinkWarning_;
  std::optional<std::string> currentItemId_;
  std::vector<TransferHistoryRow> recentTransfers_;
  PlanMap planByQuivel_;
  IdSet planFetchesInFlight_;
  std::vector<TransferTarget> availableTargets_;
  std::optional<std::string> defaultTargetId_;
  double mountLookupTimeout_ = 1.5;
  std::shared_ptr<UploadRun> uploadTask_;
  std::shared_ptr<progress::Progress> rootProgress_;
  double uploadedFraction_ = 0;
  bool completeSucceededThisRun_ = false;
  bool linkCopied_ = false;
  bool passwordUnreadable_ = false;
  QFuture<void> pendingInterruptedDiscardTask_;
  QFuture<void> pendingStageResolutionTask_;

  // Lets worker results reach the model only while it lives (see MainThreadContinuation.h).
  std::shared_ptr<OwnerGuard> guard_;
  // The progress whose change observer reports to fractionRelay_ (the observation to release).
  std::weak_ptr<progress::Progress> observedProgress_;
  // Carries the root progress's change reports (any thread) to one queued update of
  // uploadedFraction.
  std::shared_ptr<FractionRelay> fractionRelay_;
};

}  // namespace orvane::app
