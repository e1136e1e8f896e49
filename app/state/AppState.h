#pragma once

// The application's central state: the session (restore at launch, terms, sign-out with the
// clean-up of every domain), the client stack, the shared mirror database handle, one sync
// coordinator and one file-provider domain per synced quivel, the quivel list, the folder sizes,
// the watchdog, pause and resume, and the status of the most urgent coordinator.
//
// Main thread only: every member is called there, every signal and every returned future comes
// back there. Kit and domain-manager calls run on the worker pool (QtConcurrent::run) and return
// with QFuture::then(this, ...). Operations that return a QFuture<void> never fail: each failure
// ends the operation with a log line and leaves earlier state in place.
//
// Session generation: every change of `session` raises it. Restore, start, refresh, resync, toggle,
// activation, prune and size take it when they start and, after every await, end without writing
// when it changed, so work begun before a sign-out never writes after it; a prune's write on the
// worker checks the session's stop token inside its transaction. Each step of an activation also
// ends when the quivel's coordinator is no longer the one it started with (the quivel was unchecked
// or removed meanwhile). The sign-out clean-up is the exception: it runs to its end.
//
// Sign-out clean-up: every quivel the session started (an active domain, a coordinator, or a
// domain add still under way) and every quivel whose domain removal is still under way has its
// domain removed, once that add or removal has ended, and its rows wiped. startSync() and
// setQuivelSynced(on) wait for its end, each on its own.
//
// Domains: a quivel's mirror rows are wiped only after the system let its domain go (a wipe under a
// registered domain would empty the folder and lose local edits). A failed removal keeps them and
// the next startSync() plans the removal again; a removal still running at the 30-second limit wipes
// when it later succeeds, unless the quivel is active again or the session changed (a sign-out's
// clean-up then waits for it and wipes).
//
// Coordinators: one that leaves the table (removal, sign-out, a given-up add) is kept until its kit
// call has returned, and a new coordinator of the same quivel starts only then. A coordinator is
// deleted on the event loop's next turn, never inside one of its own callbacks.
//
// Setters compare first and notify only on a change, except syncDatabase and syncCoordinators,
// which notify on every write.

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariant>
#include <QVariantMap>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/state/ActivityEntry.h"
#include "app/state/AppClock.h"
#include "app/state/AsyncSteps.h"
#include "app/state/ConflictNotifying.h"
#include "app/state/FolderReveal.h"
#include "app/state/HintSockets.h"
#include "app/state/SyncStatus.h"
#include "kit/client/APIClient.h"
#include "kit/client/DesktopAuthClient.h"
#include "kit/client/OrvaneEnvironment.h"
#include "kit/client/ServiceRecords.h"
#include "kit/client/TokenRefresher.h"
#include "kit/client/TokenStore.h"
#include "kit/sync/IngestSummary.h"
#include "kit/sync/SyncDatabase.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/WriteBehind.h"
#include "platform/fileprovider/Domain.h"
#include "platform/fileprovider/FileProviderDomains.h"
#include "platform/keychain/SecureStore.h"
#include "platform/url/URL.h"

namespace orvane::app {

class SyncCoordinator;

// Signed in (e-mail, user id when known) or signed out.
struct Session {
  struct SignedIn {
    std::string email;
    std::optional<std::string> id;
    friend bool operator==(const SignedIn&, const SignedIn&) = default;
  };

  static Session signedOut() { return {}; }
  static Session signedIn(std::string email, std::optional<std::string> id) {
    return Session{SignedIn{std::move(email), std::move(id)}};
  }
  bool isSignedIn() const { return user.has_value(); }

  std::optional<SignedIn> user;
  friend bool operator==(const Session&, const Session&) = default;
};

// Where the application keeps what it stores; the system's by default, a scratch folder in tests.
struct AppStatePlaces {
  // The mirror database file; throws when it cannot be resolved.
  std::function<std::filesystem::path()> databasePath;
  // The application-group suite, none when the container is unresolved (the stores then fall back).
  std::function<std::optional<defaults::UserDefaults>()> groupDefaults;
  defaults::UserDefaults standardDefaults;

  static AppStatePlaces system();
};

// What the application state is built over.
struct AppStateParts {
  OrvaneEnvironment environment;
  // Keeps the token pair and the transfer drafts' passwords.
  std::shared_ptr<keychain::SecureStore> secureStore;
  std::shared_ptr<http::URLSession> urlSession;
  std::shared_ptr<AppClock> clock;
  std::shared_ptr<fileprovider::FileProviderDomains> domains;
  AppStatePlaces places;
  // Each coordinator's conflict notifier; none gives the no-op one.
  std::function<std::shared_ptr<ConflictNotifying>(std::shared_ptr<const SyncDatabase>)> makeConflictNotifier;

  // The keyring store, the shared URL session, the machine's clock, the system's places.
  static AppStateParts system(OrvaneEnvironment environment,
                              std::shared_ptr<fileprovider::FileProviderDomains> domains);
};

class AppState final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap session READ sessionValue NOTIFY sessionChanged)
  Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY sessionChanged)
  Q_PROPERTY(bool needsTermsAcceptance READ needsTermsAcceptance WRITE setNeedsTermsAcceptance NOTIFY
                 needsTermsAcceptanceChanged)
  Q_PROPERTY(QVariantList availableQuivels READ availableQuivelsValue NOTIFY availableQuivelsChanged)
  Q_PROPERTY(QStringList orderedActiveDomainIds READ orderedActiveDomainIdsValue NOTIFY orderedActiveDomainIdsChanged)
  Q_PROPERTY(QVariantMap materializedSizeCache READ materializedSizeCacheValue NOTIFY materializedSizeCacheChanged)
  Q_PROPERTY(bool isCleanupRunning READ isCleanupRunning NOTIFY cleanupTaskChanged)
  // Of the most urgent coordinator; none, none, none and false without one.
  Q_PROPERTY(QDateTime lastSyncedAt READ lastSyncedAtValue NOTIFY statusValuesChanged)
  Q_PROPERTY(QString lastError READ lastErrorValue NOTIFY statusValuesChanged)
  // {"kind": "upToDate" | "paused" | "syncing" | "waitingForConnection", "reason", "lastSyncedAt"};
  // empty without a coordinator.
  Q_PROPERTY(QVariantMap syncStatus READ syncStatusValue NOTIFY statusValuesChanged)
  Q_PROPERTY(bool isPaused READ isPaused NOTIFY statusValuesChanged)

 public:
  static constexpr std::string_view acceptedTermsVersionKey = "acceptedTermsVersion";
  static constexpr std::string_view currentTermsVersion = "2026-07-13";
  static constexpr std::string_view didOpenFolderKey = "didOpenOrvaneFolderOnFirstActivation";
  static constexpr std::string_view placeholderAccountName = "Orvane account";
  static constexpr std::chrono::seconds watchdogInterval{90};
  static constexpr std::chrono::seconds cleanupWaitLimit{30};
  static constexpr std::chrono::seconds domainRemovalLimit{30};
  static constexpr std::chrono::seconds domainAddRetryDelay{2};

  using Session = app::Session;
  using CoordinatorMap = std::map<std::string, std::shared_ptr<SyncCoordinator>>;
  using DomainMap = std::map<std::string, fileprovider::Domain>;

  explicit AppState(AppStateParts parts, QObject* parent = nullptr);
  ~AppState() override;

  // The seams that the desktop shell and the hint channel fill; no-ops until then.
  void setHintSockets(std::shared_ptr<HintSockets> sockets);
  void setFolderReveal(std::shared_ptr<FolderReveal> reveal);

  // ---- observed state ----
  const Session& session() const { return session_; }
  // Sign-in ends here: a new session raises the session generation.
  void setSession(Session session);
  bool isSignedIn() const { return session_.isSignedIn(); }
  bool needsTermsAcceptance() const { return needsTermsAcceptance_; }
  void setNeedsTermsAcceptance(bool needs);
  const std::vector<QuivelDTO>& availableQuivels() const { return availableQuivels_; }
  const CoordinatorMap& syncCoordinators() const { return syncCoordinators_; }
  const DomainMap& activeDomains() const { return activeDomains_; }
  const std::map<std::string, std::int64_t>& materializedSizeCache() const { return materializedSizeCache_; }
  // The sign-out clean-up while it may still run.
  const std::optional<QFuture<void>>& cleanupTask() const { return cleanupTask_; }
  bool isCleanupRunning() const { return cleanupTask_.has_value() && !cleanupTask_->isFinished(); }
  std::uint64_t sessionGeneration() const { return sessionGeneration_; }

  // ---- fixed ----
  const OrvaneEnvironment& environment() const { return environment_; }
  const TokenStore& tokenStore() const { return tokenStore_; }
  const DesktopAuthClient& authClient() const { return authClient_; }
  const std::shared_ptr<const APIClient>& apiClient() const { return apiClient_; }
  // The REST client's refresher, shared by every request of the process (the hint sockets use it).
  const std::shared_ptr<TokenRefresher>& tokenRefresher() const { return refresher_; }
  AppClock& clock() const { return *clock_; }
  const std::shared_ptr<AppClock>& sharedClock() const { return clock_; }
  // The suites write behind: a write returns at once and lands on a thread of its own, and reads
  // through them see it before it lands; a failed write leaves a log line.
  const AppStatePlaces& places() const { return places_; }
  const std::shared_ptr<http::URLSession>& urlSession() const { return urlSession_; }

  // The mirror database once it is open; none before. The first call starts the open and answers
  // none: it never waits for the open.
  std::shared_ptr<const SyncDatabase> sharedSyncDatabase();
  // The mirror database, opened and migrated on the worker pool the first time (the other program
  // may hold its lock), with the secure store so drafts keep their passwords. None when it cannot
  // be opened; the next call tries again. Every caller gets a future of its own; one open serves
  // all that wait meanwhile.
  QFuture<std::shared_ptr<const SyncDatabase>> openSharedSyncDatabase();

  // ---- session ----
  // At launch: refreshes the stored token pair once. Success signs in and starts sync; a refusal
  // with status 400 or 401 clears the tokens; any other failure signs in as "Orvane account" and
  // starts sync. A session set meanwhile (a sign-in) wins: the restore then writes nothing.
  QFuture<void> restoreSession();
  // Records the current terms as accepted, clears needsTermsAcceptance and starts sync.
  QFuture<void> acceptTerms();
  // Stops all sync, starts the clean-up, clears the Transfer targets and signs out; the tokens are
  // read, logged out and cleared on the worker pool (tokensForgotten), since the keyring may keep
  // the caller waiting. Waits for nothing.
  void signOut();
  // Ends when the last sign-out's tokens are cleared; a sign-in saves its tokens after it.
  QFuture<void> tokensForgotten() const { return tokensForgotten_; }
  // The first step of signOut(): empties the tables, stops every hint socket and coordinator and
  // starts the clean-up task (each quivel the session started, active or not: its domain add under
  // way awaited, its domain removed, then its rows wiped once its coordinator's kit call returned;
  // then every transfer draft wiped).
  void stopSyncForSignOut();
  // Once per process: every 90 s, when signed in with no coordinator, starts sync.
  void startWatchdog();
  // The user's pause holds for every quivel until resumeSync(), one activated meanwhile as well;
  // a sign-out ends it.
  void pauseSync();
  void resumeSync();

  // ---- status of the most urgent coordinator ----
  std::optional<std::chrono::system_clock::time_point> lastSyncedAt() const;
  std::optional<std::string> lastError() const;
  std::optional<SyncStatus> syncStatus() const;
  bool isPaused() const;

  // ---- order (the listed quivels first) ----
  std::vector<std::string> orderedActiveDomainIds() const;
  std::shared_ptr<SyncCoordinator> primaryCoordinator(const std::vector<std::string>& orderedIds,
                                                      const CoordinatorMap& coordinators) const;
  ActivityList mergedRecentActivity(const std::vector<std::string>& orderedIds,
                                    const CoordinatorMap& coordinators) const;

  // ---- links and folders ----
  // The web link of a canvas placeholder, read from the quivel's coordinator's database (the most
  // urgent one's when the quivel has none); none without a coordinator, a username or a workspace.
  QFuture<std::optional<url::URL>> placeholderWebURL(const std::string& fileId, const std::string& quivelId);
  // Shows the first synced quivel's folder, or the given one's.
  void openOrvaneFolder();
  void openOrvaneFolder(const std::string& quivelId);
  // The space the quivel's folder takes on disk, computed once per domain activation; none without
  // an active domain or when its folder cannot be found.
  QFuture<std::optional<std::int64_t>> materializedSize(const std::string& quivelId);

  // ---- start of sync and the quivel list ----
  QFuture<void> startSync();
  // The account's quivels (GET "quivels", "x-version: 1"), or what the REST client threw.
  QFuture<Outcome<std::vector<QuivelDTO>>> fetchQuivels();
  void applyQuivels(const std::vector<QuivelDTO>& quivels);
  // Domain identifier to display name: the system's domains with the active ones laid over them.
  QFuture<std::map<std::string, std::string>> readSystemDomains();
  QFuture<void> refreshQuivels();
  QFuture<void> reconnectAndResync();

  // ---- activation and domains ----
  QFuture<void> activateQuivel(const QuivelDTO& quivel, int index);
  QFuture<void> removeQuivelDomain(const std::string& id, const std::optional<std::string>& displayName);
  QFuture<void> setQuivelSynced(const std::string& id, bool on);
  void signalEnumerators(const fileprovider::Domain& domain, const IngestSummary& summary);
  void signalErrorsResolved(const fileprovider::Domain& domain);
  QFuture<void> reconcilePrune();

  // True when task finished within limit (a zero limit answers at once); never cancels it.
  QFuture<bool> waitForTask(QFuture<void> task, std::chrono::nanoseconds limit);

 signals:
  void sessionChanged();
  void needsTermsAcceptanceChanged();
  void syncDatabaseChanged();
  void syncCoordinatorsChanged();
  void activeDomainsChanged();
  void materializedSizeCacheChanged();
  void availableQuivelsChanged();
  void cleanupTaskChanged();
  void orderedActiveDomainIdsChanged();
  // Transfer drafts were wiped from the mirror: every draft at sign-out (accountWide), or those of
  // one quivel whose sync was turned off.
  void transferDraftsWiped(bool accountWide);
  // Any coordinator's status, pause, error or time, or the tables that choose the primary one.
  void statusValuesChanged();
  // Any coordinator's recent activity.
  void recentActivityChanged();

 private:
  // ---- setters ----
  void setSyncDatabase(std::shared_ptr<const SyncDatabase> database);
  void setSyncCoordinators(CoordinatorMap coordinators);
  void setActiveDomains(DomainMap domains);
  void setMaterializedSizeCache(std::map<std::string, std::int64_t> cache);
  void setAvailableQuivels(std::vector<QuivelDTO> quivels);
  void setCleanupTask(std::optional<QFuture<void>> task);
  void watchCoordinator(SyncCoordinator& coordinator);

  // ---- Qt views ----
  QVariantMap sessionValue() const;
  QVariantList availableQuivelsValue() const;
  QStringList orderedActiveDomainIdsValue() const;
  QVariantMap materializedSizeCacheValue() const;
  QDateTime lastSyncedAtValue() const;
  QString lastErrorValue() const;
  QVariantMap syncStatusValue() const;

  bool isCurrent(std::uint64_t generation) const { return generation == sessionGeneration_; }
  std::stop_token stopToken() const { return stopSource_.get_token(); }

  // ---- steps (AppStateSync.cpp, AppStateDomains.cpp) ----
  // A quivel the sign-out clean-up lets go: its domain (the active one, or the one its activation
  // may be adding), its coordinator when it had one, and the add still under way, if any.
  struct CleanupQuivel {
    std::string id;
    fileprovider::Domain domain;
    std::shared_ptr<SyncCoordinator> coordinator;
    std::optional<QFuture<void>> add;
    std::optional<QFuture<void>> removal;  // a removal of the session's own, awaited first
  };
  // A domain add under way and the domain it adds.
  struct AddInFlight {
    fileprovider::Domain domain;
    QFuture<void> future;
  };
  // A removal of a quivel's domain whose wipe is not decided yet: the domain, the coordinator it
  // stopped (if any), and the decision, which a wipe refused for a changed session comes to.
  struct RemovalInFlight {
    fileprovider::Domain domain;
    std::shared_ptr<SyncCoordinator> coordinator;
    Completion<> decided;
  };
  void runCleanup(std::vector<CleanupQuivel> quivels, std::function<void()> done);
  // next(true) once no sign-out clean-up runs (a finished one is cleared); next(false) with
  // abortLine logged when it still runs after 30 s.
  void waitForCleanup(std::string abortLine, std::function<void(bool go)> next);
  bool isQuivelsCoordinator(const std::string& id, const std::shared_ptr<SyncCoordinator>& coordinator) const;
  void wipeAfterRemoval(const std::string& id, std::shared_ptr<SyncCoordinator> coordinator,
                        std::function<void()> done);
  void watchdogTick();
  void activateEach(std::vector<QuivelDTO> wanted, std::size_t index, std::uint64_t generation,
                    std::function<void()> done);
  void removeEach(std::vector<std::pair<std::string, std::optional<std::string>>> removals, std::size_t index,
                  std::uint64_t generation, std::function<void()> done);
  // The activation once the database is open: the quivel's coordinator, started, then its domain.
  void activateWith(std::shared_ptr<const SyncDatabase> database, const QuivelDTO& quivel, int index,
                    std::uint64_t generation, Completion<> done);
  void registerDomain(std::shared_ptr<SyncCoordinator> coordinator, fileprovider::Domain domain,
                      std::uint64_t generation, std::function<void()> done);
  void addDomain(std::shared_ptr<SyncCoordinator> coordinator, fileprovider::Domain domain, int attempt,
                 std::uint64_t generation, std::function<void(bool added)> done);
  void finishActivation(std::shared_ptr<SyncCoordinator> coordinator, fileprovider::Domain domain,
                        std::uint64_t generation, std::function<void()> done);
  void pruneEach(std::vector<std::string> ids, std::size_t index, std::uint64_t generation,
                 std::shared_ptr<const SyncDatabase> database, std::function<void()> done);
  void revealOnFirstActivation();
  // Keeps a coordinator that left the table until its kit call has returned; a new coordinator of
  // the same quivel starts only then.
  void retire(const std::string& id, std::shared_ptr<SyncCoordinator> coordinator);
  // Runs action on the main thread once delay passed on the application clock, unless the state
  // went away first.
  void afterDelay(std::chrono::nanoseconds delay, std::function<void()> action);

  // ---- fixed at construction ----
  const OrvaneEnvironment environment_;
  const std::shared_ptr<keychain::SecureStore> secureStore_;
  const std::shared_ptr<http::URLSession> urlSession_;
  const std::shared_ptr<AppClock> clock_;
  const std::shared_ptr<fileprovider::FileProviderDomains> domains_;
  const std::function<std::shared_ptr<ConflictNotifying>(std::shared_ptr<const SyncDatabase>)> makeConflictNotifier_;
  // Every defaults write of places_ lands on its thread, never on the main thread.
  const std::shared_ptr<defaults::WriteBehind> defaultsWrites_;
  const AppStatePlaces places_;  // its suites write through defaultsWrites_
  const TokenStore tokenStore_;
  const DesktopAuthClient authClient_;
  const std::shared_ptr<TokenRefresher> refresher_;
  const std::shared_ptr<const APIClient> apiClient_;

  // ---- observed ----
  Session session_;
  bool needsTermsAcceptance_ = false;
  std::shared_ptr<const SyncDatabase> syncDatabase_;
  std::vector<Completion<std::shared_ptr<const SyncDatabase>>> databaseWaiters_;  // while an open runs
  CoordinatorMap syncCoordinators_;
  DomainMap activeDomains_;
  std::map<std::string, std::int64_t> materializedSizeCache_;
  std::vector<QuivelDTO> availableQuivels_;
  std::optional<QFuture<void>> cleanupTask_;
  std::uint64_t cleanupTaskKey_ = 0;  // names the task in cleanupTask_
  QFuture<void> tokensForgotten_ = QtFuture::makeReadyFuture();

  // ---- plain ----
  std::shared_ptr<HintSockets> hintSockets_;
  std::shared_ptr<FolderReveal> folderReveal_;
  std::unique_ptr<AppTimer> watchdogTimer_;
  std::map<std::uint64_t, std::unique_ptr<AppTimer>> pendingTimers_;
  std::map<std::string, std::shared_ptr<SyncCoordinator>> retiring_;
  std::map<std::string, AddInFlight> addsInFlight_;  // by quivel id; ended ones are dropped
  std::map<std::string, RemovalInFlight> removalsInFlight_;  // by quivel id; decided ones are dropped
  // Between the user's pause and resume: every coordinator, also one started meanwhile, is paused.
  bool syncPaused_ = false;
  std::uint64_t nextTimerKey_ = 0;
  bool watchdogStarted_ = false;
  std::uint64_t sessionGeneration_ = 0;
  // Asked to stop when the state goes away; every kit call takes its token.
  std::stop_source stopSource_;
  // Asked to stop when the session changes; a write that must not outlive its session checks it.
  std::stop_source sessionStop_;
};

}  // namespace orvane::app
