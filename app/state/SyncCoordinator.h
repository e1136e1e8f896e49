#pragma once

// Keeps the mirror's copy of one synced quivel current and reports how that goes. It lists the
// quivel when no change-feed cursor is stored, pulls the change feed from a poll loop (every 20 s
// after an initial delay) and whenever the quivel's hint socket pokes it, tells its owner what
// changed (onChanges) and when an error cleared (onRecovered), records recent activity, has its
// conflict notifier post new conflicts, and turns failures into a status and an error message.
//
// Main thread only: every member is called there and every signal and callback comes there. Kit
// calls (listing, pull, wipes) run on the worker pool, one at a time per coordinator: a kit call
// waits until the coordinator's previous one has returned, even one started before a stop().
// stop() (and a start that joins no listing, reset) raise the coordinator's generation: work
// started before it writes nothing afterwards, calls no callback and starts no poll loop.
// whenIdle() tells the owner when the kit call still running has returned; until then nothing else
// may write this quivel's rows.
//
// The owner keeps the coordinator alive while a future it returned is pending. Callbacks are
// called on the main thread; they must hold their owner weakly.

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "app/state/ActivityEntry.h"
#include "app/state/AppClock.h"
#include "app/state/ConflictNotifying.h"
#include "app/state/SyncStatus.h"
#include "kit/client/APIClient.h"
#include "kit/client/ServiceRecords.h"
#include "kit/sync/BootstrapService.h"
#include "kit/sync/ChangeFeedClient.h"
#include "kit/sync/ConflictRecord.h"
#include "kit/sync/IngestSummary.h"
#include "kit/sync/SyncDatabase.h"
#include "kit/sync/SyncItem.h"

namespace orvane::app {

struct QuivelDisplay {
  std::string name;
  std::string username;
  friend bool operator==(const QuivelDisplay&, const QuivelDisplay&) = default;
};

// What a coordinator is made with; all of it is shared with the rest of the application.
struct SyncCoordinatorSetup {
  std::shared_ptr<const SyncDatabase> database;
  std::shared_ptr<const APIClient> apiClient;
  std::string webOrigin;                      // the web base URL, the base of web links
  std::chrono::nanoseconds initialPollDelay{};  // before the poll loop's first pull
  std::shared_ptr<ConflictNotifying> conflictNotifier;
  std::shared_ptr<AppClock> clock;
};

class SyncCoordinator final : public QObject {
  Q_OBJECT
  Q_PROPERTY(orvane::app::SyncStatus status READ status NOTIFY statusChanged)
  Q_PROPERTY(orvane::app::ActivityList recentActivity READ recentActivity NOTIFY recentActivityChanged)
  Q_PROPERTY(QDateTime lastSyncedAt READ lastSyncedAtQt NOTIFY lastSyncedAtChanged)
  Q_PROPERTY(QString lastError READ lastErrorQt NOTIFY lastErrorChanged)
  Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)

 public:
  static constexpr std::chrono::seconds pollInterval{20};
  static constexpr int maxConsecutiveCursorExpiries = 3;
  static constexpr int maxConsecutiveGenericFailures = 5;
  // A quivel's first pull waits this long per position in the activation order (counted from 0).
  static constexpr std::chrono::seconds initialPollStagger{3};
  static std::chrono::nanoseconds initialPollDelayFor(int activationIndex) {
    return initialPollStagger * activationIndex;
  }

  // Error messages that hold the coordinator paused.
  static constexpr std::string_view sessionExpiredMessage = "Session expired \u2014 sign in again";
  static constexpr std::string_view failingRepeatedlyMessage = "Sync is failing repeatedly \u2014 retrying";
  static std::string cursorKeptExpiringMessage(int count);

  using ChangeHandler = std::function<void(const IngestSummary&)>;
  using RecoveryHandler = std::function<void()>;

  explicit SyncCoordinator(SyncCoordinatorSetup setup, QObject* parent = nullptr);
  ~SyncCoordinator() override;

  // Called after every successful pull (also one that changed nothing), after every successful
  // listing, and with the applied part of a pull that failed after storing some pages.
  void setOnChanges(ChangeHandler handler) { onChanges_ = std::move(handler); }
  // Called when a successful pull clears an error message.
  void setOnRecovered(RecoveryHandler handler) { onRecovered_ = std::move(handler); }

  // (Re)starts syncing the quivel: stops, clears the error, the pause and the cursor-expiry count,
  // records the quivel's domain row, lists the quivel when no cursor is stored, then creates the
  // poll loop. The future finishes when that is done, or when a stop() ended it first (then no
  // poll loop exists). It never fails.
  // A start while a listing of the same quivel runs (a start's, or a pull's that nothing asked to
  // stop) joins it: it changes nothing and its future finishes once that listing has ended.
  QFuture<void> start(const std::string& domainId, const QuivelDTO& quivel);

  // Cancels the poll loop and the poke task and drops the change-feed client; the status becomes
  // up to date without a time. Keeps the quivel, the error message, the pause, the counters and
  // the activity. A kit call under way is asked to stop; see whenIdle().
  void stop();

  // Stops, clears everything, and wipes the domain's rows from the mirror once the kit call still
  // running (if any) has returned. The future finishes after the wipe (a failed wipe is logged).
  QFuture<void> resetForSignOut(const std::string& domainId);

  // Asks for a pull soon. Ignored while paused, while an error message is set, and before start.
  // Pokes during a pull fold into one more pull after it.
  void poke();

  // The user's pause: cancels the poll loop and the poke task, keeps the client and the quivel.
  void pause();
  // Ends the user's pause: clears the error message and the cursor-expiry count and starts a new
  // poll loop (no listing). Stays paused without a started quivel.
  void resume();

  // Finishes once no kit call of this coordinator runs (at once when none does).
  QFuture<void> whenIdle();

  // The current domain's unresolved conflicts with their items; a conflict whose item is gone is
  // left out. Empty without a domain or when the read fails. Read on the worker pool.
  QFuture<std::vector<std::pair<ConflictRecord, SyncItem>>> conflictRows() const;
  // "ROOT" and the ids of the domain's workspaces and folders ("ROOT" alone when the read fails).
  // Reads the database: never on the main thread.
  static std::set<std::string> containerIds(const SyncDatabase& database, const std::string& domainId);

  // Derives the status from the fields: error message, pause, waiting for connection, syncing,
  // else up to date with the last pull's time.
  void recomputeStatus();

  // ---- observed ----
  const SyncStatus& status() const { return status_; }
  const ActivityList& recentActivity() const { return recentActivity_; }
  const std::optional<std::chrono::system_clock::time_point>& lastSyncedAt() const { return lastSyncedAt_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  bool isPaused() const { return isPaused_; }
  const std::optional<QuivelDisplay>& quivelDisplay() const { return quivelDisplay_; }

  // ---- plain ----
  const std::optional<std::string>& currentDomainId() const { return currentDomainId_; }
  const std::optional<std::string>& currentQuivelId() const { return currentQuivelId_; }
  bool hasChangeFeedClient() const { return activeChangeFeedClient_.has_value(); }
  bool isSyncInFlight() const { return isSyncInFlight_; }
  bool isListing() const { return listingUnderWay_ && !listingUnderWay_->ended.isFinished(); }
  bool isWaitingForConnection() const { return isWaitingForConnection_; }
  bool pullInFlight() const { return pullInFlight_.has_value(); }
  bool pokePending() const { return pokePending_; }
  bool hasPollLoop() const { return pollTask_.has_value(); }
  bool hasPokeTask() const { return pokeTask_.has_value(); }
  int consecutiveCursorExpiries() const { return consecutiveCursorExpiries_; }
  int consecutiveGenericFailures() const { return consecutiveGenericFailures_; }
  const std::string& webOrigin() const { return webOrigin_; }
  const std::shared_ptr<const SyncDatabase>& database() const { return database_; }
  const std::shared_ptr<const APIClient>& apiClient() const { return apiClient_; }
  const std::shared_ptr<ConflictNotifying>& conflictNotifier() const { return conflictNotifier_; }
  std::chrono::nanoseconds initialPollDelay() const { return initialPollDelay_; }

  // A network failure: one of the URL errors of a missing or lost connection.
  static bool isNetworkError(const std::exception_ptr& error);

 signals:
  void statusChanged();
  void recentActivityChanged();
  void lastSyncedAtChanged();
  void lastErrorChanged();
  void isPausedChanged();
  void quivelDisplayChanged();

 private:
  // A poll loop or a poke task; cancelling one forgets its id.
  struct TaskRef {
    enum class Kind { poll, poke } kind;
    std::uint64_t id;
  };
  enum class PullErrorClass { stop, ignore, count };
  // What a kit call on the worker gave: its value, or what it threw.
  template <class T>
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
  };
  struct Ids {
    std::string domainId;
    std::string quivelId;
  };

  QDateTime lastSyncedAtQt() const;
  QString lastErrorQt() const;

  // ---- setters: compare, store, notify ----
  void setStatus(SyncStatus status);
  void setRecentActivity(ActivityList list);
  void setLastSyncedAt(std::optional<std::chrono::system_clock::time_point> at);
  void setLastError(std::optional<std::string> message);
  void setIsPaused(bool paused);
  void setQuivelDisplay(std::optional<QuivelDisplay> display);

  // ---- tasks (SyncCoordinator.cpp) ----
  void cancelTasks();
  bool isCancelled(const TaskRef& task) const;
  void startPollLoop(const ChangeFeedClient& client, const Ids& ids);
  void pollCycle(std::uint64_t id, const ChangeFeedClient& client, const Ids& ids);
  void schedulePollCycle(std::uint64_t id, std::chrono::nanoseconds delay, const ChangeFeedClient& client,
                         const Ids& ids);
  void startPokeTask(const ChangeFeedClient& client, const Ids& ids);
  void runTick(const TaskRef& task, const ChangeFeedClient& client, const Ids& ids, std::function<void(bool)> done);
  void startPendingPoke(const ChangeFeedClient& client, const Ids& ids);
  void endPull(const TaskRef& task);

  // ---- listing and pulls (SyncCoordinatorPull.cpp) ----
  // stop: the token the listing takes (the start's own, or the pulling task's).
  void bootstrapIfNeeded(const Ids& ids, std::stop_token stop, std::function<void()> done);
  void recoverFromExpiredCursor(const Ids& ids, std::stop_token stop, std::function<void()> done);
  void listingSucceeded(const Ids& ids, std::function<void()> done);
  void pullOnce(const TaskRef& task, const ChangeFeedClient& client, const Ids& ids, std::function<void(bool)> done);
  // One pull's worker half: the local uploads drained before it, then its result (or what it threw)
  // with how many of its applied items this machine had just written back.
  struct PulledChanges {
    int uploadedLocally = 0;
    IngestSummary summary;
    std::exception_ptr error;
    std::int64_t writtenBackLocally = 0;
  };
  void pullSucceeded(const PulledChanges& changes, const Ids& ids, std::function<void(bool)> done);
  void pullFailed(const TaskRef& task, std::exception_ptr error, const Ids& ids, std::function<void(bool)> done);
  void notifyConflictsThen(const std::string& domainId, std::function<void()> then);

  // ---- failures and activity (SyncCoordinatorFailures.cpp) ----
  void recordFailure(const std::exception_ptr& error);
  void countGenericFailure();
  PullErrorClass classifyPullError(const TaskRef& task, const std::exception_ptr& error, const std::string& domainId);
  void appendActivity(std::string text, ActivityDirection direction);
  // The database halves run on the worker pool, the activity lines on the main thread.
  static int drainLocalUploads(const SyncDatabase& database, const std::string& domainId,
                               std::chrono::system_clock::time_point now);
  void recordLocalUploads(int uploaded);
  static std::int64_t countWrittenBackLocally(const SyncDatabase& database,
                                              const std::vector<std::string>& appliedEntityIds,
                                              const std::string& domainId, std::chrono::system_clock::time_point now);
  void recordWebUpdates(std::int64_t appliedCount, std::int64_t writtenBackLocally);

  // ---- kit calls (SyncCoordinatorKitCalls.cpp) ----
  // Runs work(stop) on the worker pool once no other kit call of this coordinator runs, then
  // done(outcome) on the main thread, unless the generation changed first (then neither, or only
  // work, runs).
  template <class T>
  void runKit(std::stop_token stop, std::function<T(std::stop_token)> work, std::function<void(Outcome<T>)> done);
  // The same, but whatever the generation: the owner's clean-up.
  template <class T>
  void runKitAlways(std::function<T(std::stop_token)> work, std::function<void(Outcome<T>)> done);
  template <class T>
  void launchKit(std::stop_token stop, std::function<T(std::stop_token)> work, std::function<void(Outcome<T>)> done);
  void afterIdle(std::function<void()> next);
  void kitCallReturned();
  // Records a listing that stop asks to end; it has ended once the returned guard is gone.
  std::shared_ptr<void> listingBegins(std::stop_token stop);

  // ---- fixed at construction ----
  const std::shared_ptr<const SyncDatabase> database_;
  const std::shared_ptr<const APIClient> apiClient_;
  const std::string webOrigin_;
  const std::chrono::nanoseconds initialPollDelay_;
  const std::shared_ptr<ConflictNotifying> conflictNotifier_;
  const std::shared_ptr<AppClock> clock_;
  const BootstrapService bootstrapService_;

  // ---- observed ----
  SyncStatus status_;
  ActivityList recentActivity_;
  std::optional<std::chrono::system_clock::time_point> lastSyncedAt_;
  std::optional<std::string> lastError_;
  bool isPaused_ = false;
  std::optional<QuivelDisplay> quivelDisplay_;
  ChangeHandler onChanges_;
  RecoveryHandler onRecovered_;

  // ---- plain ----
  std::optional<std::string> currentDomainId_;
  std::optional<std::string> currentQuivelId_;
  std::optional<ChangeFeedClient> activeChangeFeedClient_;
  bool isSyncInFlight_ = false;
  bool isWaitingForConnection_ = false;
  // The task whose pull runs; that pull clears it when it ends, even cancelled, unless a stop or a
  // pause cleared it first.
  std::optional<std::uint64_t> pullInFlight_;
  bool pokePending_ = false;
  int consecutiveCursorExpiries_ = 0;
  int consecutiveGenericFailures_ = 0;

  // ---- tasks and kit calls ----
  std::optional<std::uint64_t> pollTask_;
  std::optional<std::uint64_t> pokeTask_;
  std::unique_ptr<AppTimer> pollTimer_;
  std::uint64_t nextTaskId_ = 1;
  // Raised by stop(): continuations of older work end without writing.
  std::uint64_t generation_ = 0;
  // Asked to stop when the tasks are cancelled (pause, stop); the pulls take its token.
  std::stop_source taskStop_;
  // Asked to stop by stop(); the start's listing takes its token, so a pause does not end it.
  std::stop_source generationStop_;
  // The listing a start joins: its end and the token that ends it early.
  struct ListingUnderWay {
    QFuture<void> ended;
    std::stop_token stop;
  };
  std::optional<ListingUnderWay> listingUnderWay_;
  int kitCallsInFlight_ = 0;
  // Run one by one once no kit call runs; one that starts a kit call holds back the rest.
  std::vector<std::function<void()>> idleWaiters_;
};

}  // namespace orvane::app
