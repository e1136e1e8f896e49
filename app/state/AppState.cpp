// The object itself: construction, the observed fields, the shared database, the status values,
// the order and the folder links. The session is AppStateSession.cpp, the start of sync
// AppStateSync.cpp, the domains AppStateDomains.cpp.

#include "app/state/AppState.h"

#include <QVariant>

#include "app/state/AppStateLog.h"
#include "app/state/AsyncSteps.h"
#include "app/state/MaterializedSize.h"
#include "app/state/QuivelOrder.h"
#include "app/state/RecentActivity.h"
#include "app/state/SyncCoordinator.h"
#include "app/state/TimeLimits.h"
#include "kit/client/CanvasDeepLink.h"
#include "kit/client/KitInfo.h"
#include "kit/client/RateLimiter.h"
#include "kit/client/TokenRefresher.h"
#include "platform/container/Container.h"
#include "platform/keychain/KeychainSecureStore.h"

namespace orvane::app {
namespace {

// Ranks a status for choosing the primary coordinator: paused 3, waiting for a connection 2,
// syncing 1, up to date 0. The final return covers a value outside the enumerators.
int urgency(const SyncStatus& status) {
  switch (status.kind) {
    case SyncStatus::Kind::paused: return 3;
    case SyncStatus::Kind::waitingForConnection: return 2;
    case SyncStatus::Kind::syncing: return 1;
    case SyncStatus::Kind::upToDate: return 0;
  }
  return 0;
}

// Routes writes of both defaults suites through the shared WriteBehind. The group suite is wrapped
// on every call of groupDefaults, and a missing suite passes through as none; databasePath is kept
// as it is.
AppStatePlaces placesWritingBehind(AppStatePlaces places, const std::shared_ptr<defaults::WriteBehind>& writes) {
  places.groupDefaults = [group = std::move(places.groupDefaults), writes]() -> std::optional<defaults::UserDefaults> {
    auto suite = group();
    if (suite) return suite->writingBehind(writes);
    return suite;
  };
  places.standardDefaults = places.standardDefaults.writingBehind(writes);
  return places;
}

// The sorted keys of any map, which is how QuivelOrder is given the ids of domains or
// coordinators.
std::set<std::string> keysOf(const auto& map) {
  std::set<std::string> keys;
  for (const auto& [key, value] : map) keys.insert(key);
  return keys;
}

}  // namespace

// The group suite answers none both when the container path is unresolved and when resolving it
// throws ContainerError, so a caller never sees that exception.
AppStatePlaces AppStatePlaces::system() {
  AppStatePlaces places{
      [] { return SyncDatabase::appGroupURL(); },
      []() -> std::optional<defaults::UserDefaults> {
        try {
          if (auto container = container::groupContainerPath(OrvaneIdentifiers::appGroup))
            return defaults::UserDefaults::suite(*container);
        } catch (const container::ContainerError&) {
        }
        return std::nullopt;
      },
      defaults::UserDefaults::standard(),
  };
  return places;
}

// makeConflictNotifier is left empty.
AppStateParts AppStateParts::system(OrvaneEnvironment environment,
                                    std::shared_ptr<fileprovider::FileProviderDomains> domains) {
  return AppStateParts{
      std::move(environment),
      std::make_shared<keychain::KeychainSecureStore>("app.orvane.desktop",
                                                      std::string(OrvaneIdentifiers::keychainAccessGroup)),
      http::URLSession::shared(),
      AppClock::system(),
      std::move(domains),
      AppStatePlaces::system(),
      {},
  };
}

// Members are built in declaration order. defaultsWrites_ therefore exists before places_ is
// wrapped with it, and tokenStore_, authClient_, refresher_ and apiClient_ each build on members
// above them. Hint sockets and folder reveal start as no-op objects until their setters run.
AppState::AppState(AppStateParts parts, QObject* parent)
    : QObject(parent),
      environment_(std::move(parts.environment)),
      secureStore_(std::move(parts.secureStore)),
      urlSession_(std::move(parts.urlSession)),
      clock_(std::move(parts.clock)),
      domains_(std::move(parts.domains)),
      makeConflictNotifier_(std::move(parts.makeConflictNotifier)),
      defaultsWrites_(std::make_shared<defaults::WriteBehind>(syncLog(), "orvane sync: could not write the defaults: ")),
      places_(placesWritingBehind(std::move(parts.places), defaultsWrites_)),
      tokenStore_(secureStore_),
      authClient_(environment_, urlSession_),
      refresher_(std::make_shared<TokenRefresher>(tokenStore_, authClient_)),
      apiClient_(std::make_shared<const APIClient>(
          environment_, urlSession_, tokenStore_, refresher_,
          std::make_shared<RateLimiter>(60, 20, [] { return std::chrono::steady_clock::now(); }))),
      hintSockets_(std::make_shared<NoHintSockets>()),
      folderReveal_(std::make_shared<NoFolderReveal>()) {}

// Stop is requested first so kit calls holding the token can end. Resetting the watchdog handle
// cancels its timer.
AppState::~AppState() {
  stopSource_.request_stop();
  watchdogTimer_.reset();
  // The process may end next: what was written lands first, whoever else still holds the suites.
  defaultsWrites_->flush();
}

void AppState::setHintSockets(std::shared_ptr<HintSockets> sockets) {
  // A null pointer puts the no-op back, so hintSockets_ is never null.
  hintSockets_ = sockets ? std::move(sockets) : std::make_shared<NoHintSockets>();
}

void AppState::setFolderReveal(std::shared_ptr<FolderReveal> reveal) {
  // A null pointer puts the no-op back, so folderReveal_ is never null.
  folderReveal_ = reveal ? std::move(reveal) : std::make_shared<NoFolderReveal>();
}

// ---- setters ----

void AppState::setSession(Session session) {
  // An equal session changes nothing and keeps the generation. A new one raises the generation so
  // earlier work fails isCurrent(). The old stop source is asked to stop and replaced, so writes
  // of the old session stop while the new one gets an unstopped token.
  if (session == session_) return;
  session_ = std::move(session);
  ++sessionGeneration_;
  sessionStop_.request_stop();
  sessionStop_ = std::stop_source();
  emit sessionChanged();
}

void AppState::setNeedsTermsAcceptance(bool needs) {
  if (needs == needsTermsAcceptance_) return;
  needsTermsAcceptance_ = needs;
  emit needsTermsAcceptanceChanged();
}

void AppState::setSyncDatabase(std::shared_ptr<const SyncDatabase> database) {
  // There is no comparison here: every write notifies.
  syncDatabase_ = std::move(database);
  emit syncDatabaseChanged();
}

void AppState::setSyncCoordinators(CoordinatorMap coordinators) {
  // Only coordinators that are new, or replaced under the same id, are connected; those leaving or
  // replaced are disconnected. For old {a:A, b:B} and new {b:B2, c:C}, B2 and C are watched and A
  // and B are disconnected, so a kept coordinator is never connected twice.
  for (const auto& [id, coordinator] : coordinators)
    if (!syncCoordinators_.contains(id) || syncCoordinators_.at(id) != coordinator) watchCoordinator(*coordinator);
  for (const auto& [id, coordinator] : syncCoordinators_)
    if (!coordinators.contains(id) || coordinators.at(id) != coordinator) coordinator->disconnect(this);
  syncCoordinators_ = std::move(coordinators);
  emit syncCoordinatorsChanged();
  // Any table change may change the primary coordinator and the merged activity.
  emit statusValuesChanged();
  emit recentActivityChanged();
}

void AppState::watchCoordinator(SyncCoordinator& coordinator) {
  // Each of the four status signals is forwarded to the single statusValuesChanged.
  for (auto signal : {&SyncCoordinator::statusChanged, &SyncCoordinator::isPausedChanged,
                      &SyncCoordinator::lastErrorChanged, &SyncCoordinator::lastSyncedAtChanged})
    connect(&coordinator, signal, this, &AppState::statusValuesChanged);
  connect(&coordinator, &SyncCoordinator::recentActivityChanged, this, &AppState::recentActivityChanged);
}

void AppState::setActiveDomains(DomainMap domains) {
  if (domains == activeDomains_) return;
  activeDomains_ = std::move(domains);
  emit activeDomainsChanged();
  emit orderedActiveDomainIdsChanged();
  // Active domains feed the order that picks the primary coordinator, so the status values may
  // change too.
  emit statusValuesChanged();
}

void AppState::setMaterializedSizeCache(std::map<std::string, std::int64_t> cache) {
  if (cache == materializedSizeCache_) return;
  materializedSizeCache_ = std::move(cache);
  emit materializedSizeCacheChanged();
}

void AppState::setAvailableQuivels(std::vector<QuivelDTO> quivels) {
  if (quivels == availableQuivels_) return;
  availableQuivels_ = std::move(quivels);
  emit availableQuivelsChanged();
  emit orderedActiveDomainIdsChanged();
  // The quivel list sets the order, so order and status notify as well.
  emit statusValuesChanged();
}

void AppState::setCleanupTask(std::optional<QFuture<void>> task) {
  // Tasks compare by identity: every clean-up is a new one.
  if (!task && !cleanupTask_) return;
  cleanupTask_ = std::move(task);
  // Every write except none over none raises the key, a clear included.
  ++cleanupTaskKey_;
  emit cleanupTaskChanged();
}

// ---- Qt views ----

QVariantMap AppState::sessionValue() const {
  // "signedIn" is always present. "email" and "id" appear only when signed in, and an unknown id
  // is an invalid QVariant.
  QVariantMap value{{"signedIn", session_.isSignedIn()}};
  if (session_.user) {
    value["email"] = QString::fromStdString(session_.user->email);
    value["id"] = session_.user->id ? QVariant(QString::fromStdString(*session_.user->id)) : QVariant();
  }
  return value;
}

QVariantList AppState::availableQuivelsValue() const {
  QVariantList list;
  for (const auto& q : availableQuivels_)
    list.append(QVariantMap{{"id", QString::fromStdString(q.id)},
                            {"name", QString::fromStdString(q.name)},
                            {"username", QString::fromStdString(q.username)}});
  return list;
}

QStringList AppState::orderedActiveDomainIdsValue() const {
  QStringList ids;
  for (const auto& id : orderedActiveDomainIds()) ids.append(QString::fromStdString(id));
  return ids;
}

QVariantMap AppState::materializedSizeCacheValue() const {
  QVariantMap map;
  // Sizes go out as qint64 so 64-bit byte counts keep their value.
  for (const auto& [id, size] : materializedSizeCache_) map[QString::fromStdString(id)] = QVariant::fromValue<qint64>(size);
  return map;
}

QDateTime AppState::lastSyncedAtValue() const {
  auto at = lastSyncedAt();
  if (!at) return {};
  // Sub-millisecond parts are truncated; no date gives an invalid QDateTime.
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(at->time_since_epoch()).count(), Qt::UTC);
}

QString AppState::lastErrorValue() const {
  auto error = lastError();
  return error ? QString::fromStdString(*error) : QString();
}

QVariantMap AppState::syncStatusValue() const {
  auto status = syncStatus();
  if (!status) return {};
  // Indexed by the enumerator's value, so this order must follow SyncStatus::Kind's declaration
  // order.
  static constexpr const char* kinds[] = {"upToDate", "paused", "syncing", "waitingForConnection"};
  QVariantMap value{{"kind", kinds[static_cast<int>(status->kind)]},
                    {"reason", QString::fromStdString(status->reason)}};
  if (status->lastSyncedAt)
    value["lastSyncedAt"] = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(status->lastSyncedAt->time_since_epoch()).count(),
        Qt::UTC);
  return value;
}

// ---- shared database ----

std::shared_ptr<const SyncDatabase> AppState::sharedSyncDatabase() {
  // Starts the open and drops its future; answers null until the open has finished.
  if (!syncDatabase_) (void)openSharedSyncDatabase();
  return syncDatabase_;
}

QFuture<std::shared_ptr<const SyncDatabase>> AppState::openSharedSyncDatabase() {
  if (syncDatabase_) return QtFuture::makeReadyFuture(syncDatabase_);
  // One future per caller; all finish together once the database is open.
  Completion<std::shared_ptr<const SyncDatabase>> opened;
  // Every call gets its own completion. Only the first call while no open runs starts the worker;
  // later calls just wait. Three calls before the open ends make one open and three futures, all
  // finished with the same pointer.
  databaseWaiters_.push_back(opened);
  if (databaseWaiters_.size() > 1) return opened.future();
  auto opening = onWorker([path = places_.databasePath, secureStore = secureStore_] {
    // The path function runs on the worker too.
    return std::make_shared<const SyncDatabase>(path(), std::chrono::system_clock::now, secureStore);
  });
  thenOn(opening, this, [this](Outcome<std::shared_ptr<const SyncDatabase>> outcome) {
    // Back on the main thread. A failure only logs and leaves syncDatabase_ null, so the next call
    // tries again.
    if (outcome.ok())
      setSyncDatabase(*outcome.value);
    else
      syncLog().error("orvane sync: failed to open shared SyncDatabase: " + log::errorText(outcome.error));
    // std::exchange empties the list before finishing, so a waiter that calls again meanwhile
    // starts from a clean list. On failure every waiter gets null.
    for (auto& waiter : std::exchange(databaseWaiters_, {})) waiter.finish(syncDatabase_);
  });
  return opened.future();
}

// ---- status values ----

std::vector<std::string> AppState::orderedActiveDomainIds() const {
  return QuivelOrder::orderedActiveDomainIds(availableQuivels_, keysOf(activeDomains_));
}

std::shared_ptr<SyncCoordinator> AppState::primaryCoordinator(const std::vector<std::string>& orderedIds,
                                                              const CoordinatorMap& coordinators) const {
  // primaryId chooses among the coordinators' keys using the order and the urgency rank; no
  // choice, as with an empty map, gives null.
  auto id = QuivelOrder::primaryId(orderedIds, keysOf(coordinators),
                                   [&](const std::string& key) { return urgency(coordinators.at(key)->status()); });
  return id ? coordinators.at(*id) : nullptr;
}

ActivityList AppState::mergedRecentActivity(const std::vector<std::string>& orderedIds,
                                            const CoordinatorMap& coordinators) const {
  std::map<std::string, ActivityList> byId;
  // Gathers each coordinator's feed by id; merging and ordering happen in
  // app::mergedRecentActivity.
  for (const auto& [id, coordinator] : coordinators) byId[id] = coordinator->recentActivity();
  return app::mergedRecentActivity(orderedIds, byId);
}

std::optional<std::chrono::system_clock::time_point> AppState::lastSyncedAt() const {
  // Each status getter recomputes the primary coordinator, so all four read the same coordinator
  // for the same tables.
  auto primary = primaryCoordinator(orderedActiveDomainIds(), syncCoordinators_);
  return primary ? primary->lastSyncedAt() : std::nullopt;
}

std::optional<std::string> AppState::lastError() const {
  auto primary = primaryCoordinator(orderedActiveDomainIds(), syncCoordinators_);
  return primary ? primary->lastError() : std::nullopt;
}

std::optional<SyncStatus> AppState::syncStatus() const {
  auto primary = primaryCoordinator(orderedActiveDomainIds(), syncCoordinators_);
  return primary ? std::optional<SyncStatus>(primary->status()) : std::nullopt;
}

bool AppState::isPaused() const {
  auto primary = primaryCoordinator(orderedActiveDomainIds(), syncCoordinators_);
  return primary && primary->isPaused();
}

// ---- pause and resume ----

void AppState::pauseSync() {
  // Set before the loop so a coordinator started later is paused too. Only unpaused coordinators
  // are told to pause.
  syncPaused_ = true;
  for (const auto& [id, coordinator] : syncCoordinators_)
    if (!coordinator->isPaused()) coordinator->pause();
}

void AppState::resumeSync() {
  // Only paused coordinators are resumed.
  syncPaused_ = false;
  for (const auto& [id, coordinator] : syncCoordinators_)
    if (coordinator->isPaused()) coordinator->resume();
}

// ---- links and folders ----

QFuture<std::optional<url::URL>> AppState::placeholderWebURL(const std::string& fileId, const std::string& quivelId) {
  // The quivel's own coordinator, else the most urgent one.
  auto coordinator = syncCoordinators_.contains(quivelId)
                         ? syncCoordinators_.at(quivelId)
                         : primaryCoordinator(orderedActiveDomainIds(), syncCoordinators_);
  if (!coordinator) return QtFuture::makeReadyFuture(std::optional<url::URL>());
  // The database and base URL are captured by value for the worker; the link needs both a username
  // and a workspace ancestor.
  auto read = onWorker([database = coordinator->database(), web = environment_.webBaseURL(), fileId,
                        quivelId]() -> std::optional<url::URL> {
    auto username = database->domainUsername(quivelId);
    if (!username) return std::nullopt;
    auto workspace = database->workspaceAncestorId(fileId);
    if (!workspace) return std::nullopt;
    return CanvasDeepLink::memberURL(web, *username, *workspace, fileId);
  });
  return thenOn(read, this, [](Outcome<std::optional<url::URL>> outcome) {
    // A failed read answers none rather than a failed future.
    return outcome.ok() ? *outcome.value : std::optional<url::URL>();
  });
}

void AppState::openOrvaneFolder() {
  auto ids = orderedActiveDomainIds();
  if (ids.empty()) {
    syncLog().notice("orvane sync: no active File Provider domain to open");
    return;
  }
  // The front id is the first listed quivel.
  openOrvaneFolder(ids.front());
}

void AppState::openOrvaneFolder(const std::string& quivelId) {
  if (!activeDomains_.contains(quivelId)) {
    syncLog().notice("orvane sync: no active File Provider domain " + quivelId + " to open");
    return;
  }
  auto resolve =
      onWorker([domains = domains_, quivelId, stop = stopToken()] { return domains->userVisibleFolder(quivelId, stop); });
  thenOn(resolve, this, [this, quivelId](Outcome<std::filesystem::path> folder) {
    if (!folder.ok()) {
      syncLog().error("orvane sync: failed to resolve user-visible URL for domain " + quivelId + ": " +
                      log::errorText(folder.error));
      return;
    }
    folderReveal_->reveal(*folder.value);
  });
}

QFuture<std::optional<std::int64_t>> AppState::materializedSize(const std::string& quivelId) {
  // A cache hit answers at once; the cache keeps one size per quivel.
  if (auto cached = materializedSizeCache_.find(quivelId); cached != materializedSizeCache_.end())
    return QtFuture::makeReadyFuture(std::optional<std::int64_t>(cached->second));
  if (!activeDomains_.contains(quivelId)) return QtFuture::makeReadyFuture(std::optional<std::int64_t>());
  // The generation is captured so a size measured after a session change is still returned but not
  // cached.
  const auto generation = sessionGeneration_;
  auto resolve =
      onWorker([domains = domains_, quivelId, stop = stopToken()] { return domains->userVisibleFolder(quivelId, stop); });
  // Two hops: the root is resolved on the worker, then measured on the worker. The outer step
  // returns a future, so unwrapOn flattens the nested future.
  auto measuring = thenOn(resolve, this, [this, quivelId, generation](Outcome<std::filesystem::path> root) {
    if (!root.ok()) {
      syncLog().error("orvane sync: materializedSize could not resolve root for " + quivelId + ": " +
                      log::errorText(root.error));
      return QtFuture::makeReadyFuture(std::optional<std::int64_t>());
    }
    auto measure = onWorker([folder = *root.value] { return computeMaterializedSize(folder); });
    using Size = std::optional<std::int64_t>;
    return thenOn(measure, this, [this, quivelId, generation](Outcome<std::int64_t> size) -> Size {
      // A failed measurement answers none without a log line.
      if (!size.ok()) return std::nullopt;
      if (isCurrent(generation)) {
        // The cache is copied and set through the setter so its comparison and signal apply.
        auto cache = materializedSizeCache_;
        cache[quivelId] = *size.value;
        setMaterializedSizeCache(std::move(cache));
      }
      return *size.value;
    });
  });
  return unwrapOn(measuring, this);
}

QFuture<bool> AppState::waitForTask(QFuture<void> task, std::chrono::nanoseconds limit) {
  // Passes the application clock, so a manual clock in tests controls the limit.
  return app::waitForTask(*clock_, this, std::move(task), limit);
}

}  // namespace orvane::app
