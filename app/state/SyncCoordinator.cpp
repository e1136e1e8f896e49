/*
 * Implements the coordinator's construction, its observed fields and status, start, stop and the
 * sign-out reset, pause and resume, the queue that runs kit calls one at a time, and the database
 * reads. Each setter compares before storing, so its signal fires only on a real change, and
 * recomputeStatus derives the status from those fields. start stops older work, records the domain
 * row on the worker pool, then lists if needed and starts the poll loop on the main thread. stop
 * raises the generation and replaces generationStop_, so later callbacks of older work end without
 * writing. afterIdle and kitCallReturned hold waiters until kitCallsInFlight_ falls to zero, and
 * finishWhenReleased builds the futures that start, whenIdle and resetForSignOut return.
 */
#include "app/state/SyncCoordinator.h"

#include <QtConcurrent/QtConcurrentRun>

#include "app/state/AppStateLog.h"
#include "app/state/SyncCoordinatorKitCalls.h"
#include "kit/sync/FeedIngestor.h"
#include "platform/log/Log.h"

namespace orvane::app {
namespace {

// A future that finishes when the last copy of the returned guard is gone, however the steps
// holding it end.
std::pair<QFuture<void>, std::shared_ptr<void>> finishWhenReleased() {
  auto promise = std::make_shared<QPromise<void>>();
  // Starting the promise keeps the future unfinished, so isListing() stays true until finish()
  // runs.
  promise->start();
  QFuture<void> future = promise->future();
  // The pointer is null, but the control block still calls the deleter once the last copy is gone,
  // and that deleter finishes the promise it keeps alive.
  return {future, std::shared_ptr<void>(nullptr, [promise](void*) { promise->finish(); })};
}

}  // namespace

// A null notifier becomes a NoConflictNotifier, so later code needs no null check;
// bootstrapService_ is declared after apiClient_ and database_, so it receives them already moved
// in.
SyncCoordinator::SyncCoordinator(SyncCoordinatorSetup setup, QObject* parent)
    : QObject(parent),
      database_(std::move(setup.database)),
      apiClient_(std::move(setup.apiClient)),
      webOrigin_(std::move(setup.webOrigin)),
      initialPollDelay_(setup.initialPollDelay),
      conflictNotifier_(setup.conflictNotifier ? std::move(setup.conflictNotifier)
                                               : std::make_shared<NoConflictNotifier>()),
      clock_(std::move(setup.clock)),
      bootstrapService_(apiClient_, database_) {}

SyncCoordinator::~SyncCoordinator() {
  // Cancels the poll and poke tasks and asks a running listing to stop; the generation is not
  // raised.
  cancelTasks();
  generationStop_.request_stop();
}

std::string SyncCoordinator::cursorKeptExpiringMessage(int count) {
  // For example, 3 gives "cursor kept expiring after 3 attempts".
  return "cursor kept expiring after " + std::to_string(count) + " attempts";
}

// ---- observed fields ----

QDateTime SyncCoordinator::lastSyncedAtQt() const {
  // No pull time yet gives a null QDateTime.
  if (!lastSyncedAt_) return {};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(lastSyncedAt_->time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QString SyncCoordinator::lastErrorQt() const { return lastError_ ? QString::fromStdString(*lastError_) : QString(); }

void SyncCoordinator::setStatus(SyncStatus status) {
  if (status == status_) return;
  status_ = std::move(status);
  emit statusChanged();
}

void SyncCoordinator::setRecentActivity(ActivityList list) {
  if (list == recentActivity_) return;
  recentActivity_ = std::move(list);
  emit recentActivityChanged();
}

void SyncCoordinator::setLastSyncedAt(std::optional<std::chrono::system_clock::time_point> at) {
  if (at == lastSyncedAt_) return;
  lastSyncedAt_ = at;
  emit lastSyncedAtChanged();
}

void SyncCoordinator::setLastError(std::optional<std::string> message) {
  if (message == lastError_) return;
  lastError_ = std::move(message);
  emit lastErrorChanged();
}

void SyncCoordinator::setIsPaused(bool paused) {
  if (paused == isPaused_) return;
  isPaused_ = paused;
  emit isPausedChanged();
}

void SyncCoordinator::setQuivelDisplay(std::optional<QuivelDisplay> display) {
  if (display == quivelDisplay_) return;
  quivelDisplay_ = std::move(display);
  emit quivelDisplayChanged();
}

void SyncCoordinator::recomputeStatus() {
  // Precedence runs error, pause, waiting, syncing: a paused coordinator with an error shows the
  // error text, not userPauseText.
  if (lastError_)
    setStatus(SyncStatus::paused(*lastError_));
  else if (isPaused_)
    setStatus(SyncStatus::paused(std::string(SyncStatus::userPauseText)));
  else if (isWaitingForConnection_)
    setStatus(SyncStatus::waitingForConnection());
  else if (isSyncInFlight_)
    setStatus(SyncStatus::syncing());
  else
    setStatus(SyncStatus::upToDate(lastSyncedAt_));
}

// ---- start, stop, reset ----

QFuture<void> SyncCoordinator::start(const std::string& domainId, const QuivelDTO& quivel) {
  // Stopping would throw the listing away and leave the mirror empty until the next one ends.
  if (isListing() && !listingUnderWay_->stop.stop_requested() && currentDomainId_ == domainId &&
      currentQuivelId_ == quivel.id) {
    // Joining: only the display names may change, and the caller gets the running listing's
    // future.
    setQuivelDisplay(QuivelDisplay{quivel.name, quivel.username});
    return listingUnderWay_->ended;
  }
  // Stopping first cuts off the older generation before the fields are reset for this quivel.
  stop();
  setLastError(std::nullopt);
  consecutiveCursorExpiries_ = 0;
  setIsPaused(false);
  currentDomainId_ = domainId;
  currentQuivelId_ = quivel.id;
  setQuivelDisplay(QuivelDisplay{quivel.name, quivel.username});
  activeChangeFeedClient_.emplace(apiClient_, database_, domainId, quivel.id);
  isSyncInFlight_ = true;
  recomputeStatus();

  // Taken after stop() replaced the source, so this token belongs to this start; a pause does not
  // stop it.
  const std::stop_token stop = generationStop_.get_token();
  // The guard is held only by the callbacks below, so the future ends once they have all been
  // released.
  auto finished = listingBegins(stop);
  const QFuture<void> future = listingUnderWay_->ended;
  const Ids ids{domainId, quivel.id};
  runKit<bool>(
      stop,
      [database = database_, quivel](std::stop_token) {
        // A failed upsert is logged and swallowed, and true is returned, so the listing still
        // follows.
        try {
          database->upsertDomain(quivel.id, quivel.username, quivel.name);
        } catch (...) {
          syncLog().error("orvane sync: failed to persist domain metadata: " + log::errorText(std::current_exception()));
        }
        return true;
      },
      [this, ids, stop, finished](Outcome<bool>) {
        // ids is captured by value because domainId is a reference that need not outlive this
        // call.
        bootstrapIfNeeded(ids, stop, [this, ids, finished] {
          isSyncInFlight_ = false;
          recomputeStatus();
          // A pause that came during the listing keeps the loop off until the resume starts it; a
          // resume during the listing started it already, and one loop runs at a time.
          if (!isPaused_ && activeChangeFeedClient_ && !pollTask_) startPollLoop(*activeChangeFeedClient_, ids);
        });
      });
  return future;
}

void SyncCoordinator::stop() {
  ++generation_;
  cancelTasks();
  generationStop_.request_stop();
  // A stop_source that has been asked to stop stays stopped, so the next start needs a fresh one.
  generationStop_ = std::stop_source();
  pokePending_ = false;
  pullInFlight_.reset();
  listingUnderWay_.reset();
  activeChangeFeedClient_.reset();
  isSyncInFlight_ = false;
  isWaitingForConnection_ = false;
  // Set directly, not through recomputeStatus, so an error or pause is not shown until the next
  // recompute.
  setStatus(SyncStatus::upToDate());
}

QFuture<void> SyncCoordinator::resetForSignOut(const std::string& domainId) {
  stop();
  setLastError(std::nullopt);
  consecutiveCursorExpiries_ = 0;
  setLastSyncedAt(std::nullopt);
  setIsPaused(false);
  currentDomainId_.reset();
  currentQuivelId_.reset();
  setQuivelDisplay(std::nullopt);
  setRecentActivity({});

  // finished is held only by the done callback, so the future finishes after the wipe's outcome
  // has been handled.
  auto [future, finished] = finishWhenReleased();
  // Not tied to the generation: the sign-out clean-up runs to its end, after the call of the
  // stopped work has returned.
  runKitAlways<bool>(
      [database = database_, domainId](std::stop_token) {
        database->wipe(domainId);
        return true;
      },
      [domainId, finished](Outcome<bool> outcome) {
        if (outcome.error)
          syncLog().error("orvane sync: wipe failed during sign-out reset for domain " + domainId + ": " +
                         log::errorText(outcome.error));
      });
  return future;
}

// ---- pause and resume ----

void SyncCoordinator::pause() {
  if (isPaused_) return;
  setIsPaused(true);
  // Ends only the tasks; a listing under generationStop_ goes on.
  cancelTasks();
  pokePending_ = false;
  // Cleared here so the cancelled pull's later end does not count as the current pull.
  pullInFlight_.reset();
  recomputeStatus();
}

void SyncCoordinator::resume() {
  // Without a started quivel and its client there is nothing to poll, so the pause stays.
  if (!isPaused_ || !currentDomainId_ || !currentQuivelId_ || !activeChangeFeedClient_) return;
  setIsPaused(false);
  setLastError(std::nullopt);
  consecutiveCursorExpiries_ = 0;
  recomputeStatus();
  // Polls with the existing client; no listing is run again.
  startPollLoop(*activeChangeFeedClient_, Ids{*currentDomainId_, *currentQuivelId_});
}

// ---- kit calls ----

void SyncCoordinator::afterIdle(std::function<void()> next) {
  // The fast path requires an empty queue, so a new waiter never overtakes an earlier one.
  if (kitCallsInFlight_ == 0 && idleWaiters_.empty())
    next();
  else
    idleWaiters_.push_back(std::move(next));
}

void SyncCoordinator::kitCallReturned() {
  --kitCallsInFlight_;
  // One waiter at a time: one that starts a kit call holds back the rest until it returns.
  while (kitCallsInFlight_ == 0 && !idleWaiters_.empty()) {
    auto next = std::move(idleWaiters_.front());
    // Removed before running, because next may call afterIdle and push onto this vector.
    idleWaiters_.erase(idleWaiters_.begin());
    next();
  }
}

std::shared_ptr<void> SyncCoordinator::listingBegins(std::stop_token stop) {
  auto [ended, guard] = finishWhenReleased();
  // Saves the end and the token that start checks when it decides whether to join.
  listingUnderWay_ = ListingUnderWay{ended, std::move(stop)};
  return guard;
}

QFuture<void> SyncCoordinator::whenIdle() {
  auto [future, finished] = finishWhenReleased();
  // The empty waiter only holds the guard; when no kit call runs, the local copy is released on
  // return, so the future finishes at once.
  afterIdle([finished] {});
  return future;
}

// ---- reads ----

QFuture<std::vector<std::pair<ConflictRecord, SyncItem>>> SyncCoordinator::conflictRows() const {
  // Copies the database pointer and the current domain id, so the worker never touches the
  // coordinator's members.
  return QtConcurrent::run([database = database_, domainId = currentDomainId_] {
    std::vector<std::pair<ConflictRecord, SyncItem>> rows;
    if (!domainId) return rows;
    std::vector<ConflictRecord> conflicts;
    try {
      conflicts = database->unresolvedConflicts(*domainId);
    } catch (...) {
      // A failed conflict read yields an empty list rather than an error.
      return rows;
    }
    for (auto& conflict : conflicts) {
      try {
        if (auto item = database->item(conflict.itemId)) rows.emplace_back(std::move(conflict), std::move(*item));
      } catch (...) {
        // A conflict whose item cannot be read is left out.
      }
    }
    return rows;
  });
}

std::set<std::string> SyncCoordinator::containerIds(const SyncDatabase& database, const std::string& domainId) {
  std::set<std::string> ids{std::string(FeedIngestor::rootContainerId)};
  try {
    for (auto& id : database.containerItemIds(domainId)) ids.insert(std::move(id));
  } catch (...) {
    // On failure the set is ROOT alone, never a partial set of containers.
    return {std::string(FeedIngestor::rootContainerId)};
  }
  return ids;
}

}  // namespace orvane::app
