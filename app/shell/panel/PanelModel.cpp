/*
 * Adapts either the live application state or a fixed preview into ready-made values and row lists
 * for the panel screens, choosing between them at every read through the source variant. Changes
 * on the state and the Transfer model are funnelled into stateChanged, and each stateChanged first
 * runs recompute (for signedIn and shownView) and then refreshLists, in the order the two
 * connections are made. Conflicts are read off the main thread one read at a time, and later
 * changes are folded into one follow-up read. Quivel toggles are guarded by a pending-id set that
 * drives the pending role of the quivel rows.
 */
#include "app/shell/panel/PanelModel.h"

#include <QLocale>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include "app/shell/panel/PanelListModel.h"
#include "app/shell/panel/PanelRowTexts.h"
#include "app/shell/panel/PanelRules.h"
#include "app/shell/panel/UpdatedLabel.h"
#include "app/state/AppClock.h"
#include "app/state/AppState.h"
#include "app/state/AppStateLog.h"
#include "app/state/AsyncSteps.h"
#include "app/state/SyncCoordinator.h"
#include "app/transfer/TransferModel.h"
#include "kit/client/CanvasDeepLink.h"
#include "kit/sync/SyncDatabase.h"
#include "kit/sync/SyncedQuivelsStore.h"
#include "platform/log/Log.h"

namespace orvane::app::panel {

// The coordinator getter holds the state through a QPointer, so after the state is destroyed it
// yields null instead of touching freed memory.
PanelModel::Live PanelModel::live(AppState& state) {
  QPointer<AppState> weak(&state);
  return Live{&state, [weak]() -> std::shared_ptr<SyncCoordinator> {
                if (!weak) return nullptr;
                return weak->primaryCoordinator(weak->orderedActiveDomainIds(), weak->syncCoordinators());
              }};
}

// A new store is built on every call, so each read sees the group defaults as they are at that
// moment.
PanelModel::CheckedIdsProvider PanelModel::storedCheckedIds() {
  return [] { return SyncedQuivelsStore(AppStatePlaces::system().groupDefaults()).checkedIds(); };
}

PanelModel::PanelModel(std::variant<Live, PreviewState> source, Actions actions, TransferModel* transferModel,
                       std::shared_ptr<AppClock> clock, desktop::BrowserOpener browser, CheckedIdsProvider checkedIds,
                       QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      actions_(std::move(actions)),
      transferModel_(transferModel),
      clock_(std::move(clock)),
      browser_(std::move(browser)),
      checkedIds_(std::move(checkedIds)),
      recentActivity_(new PanelListModel({"text", "at", "direction", "age"}, {}, this)),
      conflictRowList_(new PanelListModel({"itemId", "domainId", "finderName", "title"}, {}, this)),
      syncedQuivelList_(new PanelListModel({"quivelId", "name"}, "quivelId", this)),
      quivelRowList_(new PanelListModel({"quivelId", "name", "synced", "pending"}, "quivelId", this)),
      recentTransferList_(new PanelListModel({"transferId", "itemCount", "detail", "quivelId"}, "transferId", this)) {
  // The flag is seeded before any connection exists, so the first recompute emits signedInChanged
  // only on a real sign-in change.
  lastSignedIn_ = signedIn();
  // shownView_ is seeded the same way, so recompute emits shownViewChanged only when the root view
  // actually differs.
  shownView_ = QString::fromStdString(rootViewName(signedIn(), needsTermsAcceptance(), screen_, draftState()));
  // Both triggers are connected before refreshLists, so on stateChanged the view is recomputed
  // before the lists are rebuilt.
  connect(this, &PanelModel::stateChanged, this, &PanelModel::recompute);
  connect(this, &PanelModel::screenChanged, this, &PanelModel::recompute);
  // Only a live source forwards state signals; a preview changes only through setPreview, which
  // emits stateChanged itself.
  if (const Live* live = liveSource()) {
    AppState* state = live->state;
    for (auto signal : {&AppState::sessionChanged, &AppState::needsTermsAcceptanceChanged,
                        &AppState::statusValuesChanged, &AppState::recentActivityChanged,
                        &AppState::availableQuivelsChanged, &AppState::activeDomainsChanged,
                        &AppState::orderedActiveDomainIdsChanged, &AppState::syncCoordinatorsChanged})
      connect(state, signal, this, &PanelModel::stateChanged);
  }
  // A draft change can alter the root view, so it goes through stateChanged, while a new list of
  // recent Transfers only rebuilds the transfer rows.
  if (transferModel_) {
    connect(transferModel_, &TransferModel::draftChanged, this, &PanelModel::stateChanged);
    connect(transferModel_, &TransferModel::recentTransfersChanged, this, &PanelModel::refreshTransferRows);
  }
  connect(this, &PanelModel::stateChanged, this, &PanelModel::refreshLists);
  connect(this, &PanelModel::pendingQuivelToggleIdsChanged, this, &PanelModel::refreshQuivelRows);
  // Fills every list once, because no signal has fired yet when the model is built.
  refreshLists();
  refreshTransferRows();
}

PanelModel::~PanelModel() = default;

std::shared_ptr<SyncCoordinator> PanelModel::primary() const {
  const Live* live = liveSource();
  // Null both under a preview and when the live getter is empty or finds no coordinator.
  return live && live->primaryCoordinator ? live->primaryCoordinator() : nullptr;
}

bool PanelModel::isPreview() const { return !liveSource(); }

TransferModel* PanelModel::transferModel() const { return transferModel_; }

bool PanelModel::signedIn() const {
  if (const Live* live = liveSource()) return live->state->isSignedIn();
  // std::get cannot throw here: when liveSource() is null, the variant holds a PreviewState.
  return std::get<PreviewState>(source_).signedIn;
}

bool PanelModel::needsTermsAcceptance() const {
  if (const Live* live = liveSource()) return live->state->needsTermsAcceptance();
  return std::get<PreviewState>(source_).needsTermsAcceptance;
}

std::optional<std::string> PanelModel::pausedMessage() const {
  const SyncStatus now = status();
  if (now.kind != SyncStatus::Kind::paused) return std::nullopt;
  return now.reason;
}

Session PanelModel::session() const {
  if (const Live* live = liveSource()) return live->state->session();
  const auto& preview = std::get<PreviewState>(source_);
  // A signed-out preview ignores its email and userId.
  return preview.signedIn ? Session::signedIn(preview.email, preview.userId) : Session::signedOut();
}

SyncStatus PanelModel::status() const {
  if (!liveSource()) {
    const auto& preview = std::get<PreviewState>(source_);
    // An explicit status wins over pausedMessage; with neither set, the preview shows up to date
    // without a date.
    if (preview.status) return *preview.status;
    if (preview.pausedMessage) return SyncStatus::paused(*preview.pausedMessage);
    return SyncStatus::upToDate();
  }
  const auto coordinator = primary();
  // Without a coordinator the live status is also up to date with no lastSyncedAt, the same as an
  // empty preview.
  return coordinator ? coordinator->status() : SyncStatus::upToDate();
}

ActivityList PanelModel::recentActivity() const {
  const Live* live = liveSource();
  if (!live) return std::get<PreviewState>(source_).recentActivity;
  return live->state->mergedRecentActivity(live->state->orderedActiveDomainIds(), live->state->syncCoordinators());
}

std::vector<PanelModel::ConflictRow> PanelModel::conflictRows() const {
  if (!liveSource()) return std::get<PreviewState>(source_).conflictRows;
  // Returns the last finished read, which can be older than the state while a read is running.
  return liveConflicts_;
}

namespace {

// Milliseconds since the epoch, in UTC; anything below a millisecond is dropped.
QDateTime panelModelDate(std::chrono::system_clock::time_point at) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count(), Qt::UTC);
}

const char* panelModelStatusKind(SyncStatus::Kind kind) {
  switch (kind) {
    case SyncStatus::Kind::upToDate: return "upToDate";
    case SyncStatus::Kind::paused: return "paused";
    case SyncStatus::Kind::syncing: return "syncing";
    case SyncStatus::Kind::waitingForConnection: return "waitingForConnection";
  }
  // Reached only by a value outside the four listed kinds, which then shows as up to date.
  return "upToDate";
}

}  // namespace

QVariantMap PanelModel::sessionValue() const {
  const Session now = session();
  // Both keys are always present, so QML never reads undefined; they stay empty when there is no
  // user.
  QVariantMap value{{"signedIn", now.isSignedIn()}, {"email", QString()}, {"id", QString()}};
  if (now.user) {
    value["email"] = QString::fromStdString(now.user->email);
    // A user without an id still gets an empty string.
    value["id"] = QString::fromStdString(now.user->id.value_or(std::string()));
  }
  return value;
}

QVariantMap PanelModel::statusValue() const {
  const SyncStatus now = status();
  return {{"kind", QString::fromLatin1(panelModelStatusKind(now.kind))},
          {"message", QString::fromStdString(now.reason)},
          {"lastSyncedAt", now.lastSyncedAt ? panelModelDate(*now.lastSyncedAt) : QDateTime()}};
}

QDateTime PanelModel::lastSyncedAtValue() const {
  const auto at = lastSyncedAt();
  return at ? panelModelDate(*at) : QDateTime();
}

QString PanelModel::updatedLabelText() const {
  return QString::fromStdString(updatedLabel(lastSyncedAt(), clock_->wallNow()));
}

// Sorted because QSet order is unspecified, so QML gets a stable order for the same set.
QStringList PanelModel::pendingQuivelToggleIdList() const {
  QStringList ids(pendingToggleIds_.begin(), pendingToggleIds_.end());
  ids.sort();
  return ids;
}

void PanelModel::refreshLists() {
  // One clock reading for all rows, so ages within one rebuild are consistent with each other.
  const auto now = clock_->wallNow();
  std::vector<QVariantMap> activity;
  for (const ActivityEntry& entry : recentActivity())
    activity.push_back({{"text", QString::fromStdString(entry.text)},
                        {"at", panelModelDate(entry.at)},
                        {"direction", entry.direction == ActivityDirection::fromWeb ? "fromWeb" : "toOrvane"},
                        {"age", QString::fromStdString(timeLabel(entry.at, now))}});
  recentActivity_->setRows(std::move(activity));

  std::vector<QVariantMap> synced;
  for (const auto& row : syncedQuivels())
    synced.push_back({{"quivelId", QString::fromStdString(row.id)}, {"name", QString::fromStdString(row.name)}});
  syncedQuivelList_->setRows(std::move(synced));
  // Quivel rows depend on the same state, so they are rebuilt here too; pending-id changes rebuild
  // only them.
  refreshQuivelRows();

  if (liveSource()) {
    // The live read is asynchronous, so the conflict list updates later; a preview's rows are
    // applied at once.
    reloadConflicts();
  } else {
    setConflictRows(std::get<PreviewState>(source_).conflictRows);
  }
}

void PanelModel::refreshQuivelRows() {
  std::vector<QVariantMap> rows;
  for (const auto& row : quivelRows()) {
    const QString id = QString::fromStdString(row.id);
    rows.push_back({{"quivelId", id},
                    {"name", QString::fromStdString(row.name)},
                    {"synced", row.synced},
                    {"pending", pendingToggleIds_.contains(id)}});
  }
  quivelRowList_->setRows(std::move(rows));
}

void PanelModel::refreshTransferRows() {
  std::vector<QVariantMap> rows;
  if (transferModel_) {
    const auto now = clock_->wallNow();
    // Rows keep the Transfer model's order; with no Transfer model the list is emptied.
    for (const auto& row : transferModel_->recentTransfers())
      rows.push_back({{"transferId", QString::fromStdString(row.transfer.id)},
                      {"itemCount", QString::fromStdString(itemCountText(row.filesCount, row.foldersCount))},
                      {"detail", QString::fromStdString(transferSubtitle(row.downloadCount, row.transfer.createdAt, now))},
                      {"quivelId", QString::fromStdString(row.quivelId)}});
  }
  recentTransferList_->setRows(std::move(rows));
}

// Rebuilds every list against a new clock reading; the conflict part also starts a new live read.
void PanelModel::refreshTimes() {
  refreshLists();
  refreshTransferRows();
}

void PanelModel::setConflictRows(std::vector<ConflictRow> rows) {
  std::vector<QVariantMap> shown;
  for (const auto& [record, item] : rows)
    shown.push_back({{"itemId", QString::fromStdString(item.id)},
                     {"domainId", QString::fromStdString(record.domainId)},
                     {"finderName", QString::fromStdString(item.finderName)},
                     {"title", QString::fromStdString(conflictTitle(item.finderName))}});
  // The count is taken before setRows so a change in length can be detected.
  const int before = conflictRowList_->count();
  conflictRowList_->setRows(std::move(shown));
  // Only live rows are cached; preview rows are read from the preview each time.
  if (liveSource()) liveConflicts_ = std::move(rows);
  // A preview emits only when the count changes, while a live update always emits; live callers
  // invoke this only when the rows differ, or to clear a non-empty list.
  if (before != conflictRowList_->count() || liveSource()) emit conflictRowsChanged();
}

void PanelModel::reloadConflicts() {
  // One read at a time; a change during a read asks for one more read after it.
  if (conflictsLoading_) {
    // For example, two state changes during one read set the flag twice but cause just one more
    // read when the first answer arrives.
    conflictsDirty_ = true;
    return;
  }
  const auto coordinator = primary();
  if (!coordinator) {
    // With no coordinator, cached rows are cleared once; an already empty list stays quiet.
    if (!liveConflicts_.empty()) setConflictRows({});
    return;
  }
  conflictsLoading_ = true;
  // Cleared at the start, so only changes that arrive during this read request a follow-up.
  conflictsDirty_ = false;
  QPointer<PanelModel> self(this);
  // The callback holds the model weakly, so an answer arriving after destruction is dropped.
  thenOn(coordinator->conflictRows(), this, [self](std::vector<ConflictRow> rows) {
    if (!self) return;
    // The loading flag is cleared before the follow-up check so that reloadConflicts can start the
    // next read instead of only marking dirty again.
    self->conflictsLoading_ = false;
    // Identical rows leave the list and conflictRowsChanged alone.
    if (rows != self->liveConflicts_) self->setConflictRows(std::move(rows));
    if (self->conflictsDirty_) self->reloadConflicts();
  });
}

bool PanelModel::isQuivelChosen(const std::string& id) const {
  // A preview has no choice to consult, so nothing counts as chosen.
  if (!liveSource()) return false;
  const auto ids = chosenIds();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool PanelModel::isPaused() const {
  if (!liveSource()) return std::get<PreviewState>(source_).isPaused;
  const auto coordinator = primary();
  return coordinator && coordinator->isPaused();
}

bool PanelModel::canTogglePause() const {
  if (!liveSource()) return std::get<PreviewState>(source_).canTogglePause;
  // A live model can pause or resume only when a primary coordinator exists.
  return primary() != nullptr;
}

std::optional<std::chrono::system_clock::time_point> PanelModel::lastSyncedAt() const {
  if (const Live* live = liveSource()) return live->state->lastSyncedAt();
  return std::get<PreviewState>(source_).lastSyncedAt;
}

std::string PanelModel::webBaseURLString() const {
  if (const Live* live = liveSource()) {
    // A coordinator's web origin wins over the environment's base URL.
    if (const auto coordinator = primary()) return coordinator->webOrigin();
    return live->state->environment().webBaseURL().string();
  }
  return std::get<PreviewState>(source_).webBaseURL;
}

std::string PanelModel::environmentHost() const {
  if (const Live* live = liveSource()) {
    const url::URL api = live->state->environment().apiBaseURL();
    // Falls back to the whole URL text when it has no host part.
    return api.host().empty() ? api.string() : api.host();
  }
  return std::get<PreviewState>(source_).environmentHost;
}

std::vector<PanelModel::SyncedQuivelRow> PanelModel::syncedQuivels() const {
  const Live* live = liveSource();
  if (!live) return std::get<PreviewState>(source_).syncedQuivels;
  std::vector<SyncedQuivelRow> rows;
  const auto& domains = live->state->activeDomains();
  for (const auto& id : live->state->orderedActiveDomainIds()) {
    const auto domain = domains.find(id);
    // A domain missing from activeDomains shows its id as its name.
    rows.push_back({id, domain == domains.end() ? id : domain->second.displayName});
  }
  return rows;
}

std::vector<std::string> PanelModel::chosenIds() const {
  // A stored choice, even an empty list, wins; only with no provider or no stored value does every
  // available quivel count as chosen.
  if (auto stored = checkedIds_ ? checkedIds_() : std::nullopt) return *stored;
  std::vector<std::string> ids;
  // Dereferences the live source unchecked; every caller shown here reaches this only under a live
  // source.
  for (const auto& quivel : liveSource()->state->availableQuivels()) ids.push_back(quivel.id);
  return ids;
}

std::vector<PanelModel::QuivelRow> PanelModel::quivelRows() const {
  const Live* live = liveSource();
  if (!live) return std::get<PreviewState>(source_).quivelRows;
  const auto ids = chosenIds();
  // A set makes the per-row membership test logarithmic instead of a scan of the chosen ids.
  const std::set<std::string> chosen(ids.begin(), ids.end());
  std::vector<QuivelRow> rows;
  for (const auto& quivel : live->state->availableQuivels())
    rows.push_back({quivel.id, quivel.name, chosen.count(quivel.id) > 0});
  return rows;
}

std::optional<std::string> PanelModel::draftState() const {
  if (!liveSource()) return std::get<PreviewState>(source_).draftState;
  // No Transfer model or no draft both give no draft state.
  if (!transferModel_ || !transferModel_->draft()) return std::nullopt;
  return transferModel_->draft()->state;
}

void PanelModel::setPreview(PreviewState preview) {
  // Ignored when live so that preview values can never hide the real state.
  if (liveSource()) return;
  source_ = std::move(preview);
  emit stateChanged();
}

void PanelModel::setScreen(PanelScreen screen) {
  // Setting the same screen emits nothing; equal values never notify.
  if (screen == screen_) return;
  screen_ = screen;
  emit screenChanged();
}

void PanelModel::setPendingQuivelToggleIds(const QSet<QString>& ids) {
  if (ids == pendingToggleIds_) return;
  pendingToggleIds_ = ids;
  emit pendingQuivelToggleIdsChanged();
}

void PanelModel::setUpdateAvailableVersion(const std::optional<std::string>& version) {
  if (version == updateAvailableVersion_) return;
  updateAvailableVersion_ = version;
  emit updateAvailableVersionChanged();
}

void PanelModel::recompute() {
  const bool nowSignedIn = signedIn();
  // recompute also runs on every screenChanged, so it must tolerate being re-entered.
  if (nowSignedIn != lastSignedIn_) {
    // Updated before setScreen: the screenChanged it emits re-enters recompute, which then sees no
    // sign-in change, emits the new view, and leaves the outer call to return at the equality
    // check.
    lastSignedIn_ = nowSignedIn;
    // A new session starts on the home screen.
    if (nowSignedIn) setScreen(PanelScreen::home);
    emit signedInChanged();
  }
  const QString view =
      QString::fromStdString(rootViewName(nowSignedIn, needsTermsAcceptance(), screen_, draftState()));
  // When the view is unchanged nothing is emitted.
  if (view == shownView_) return;
  shownView_ = view;
  emit shownViewChanged();
}

void PanelModel::toggleQuivelGuarded(const std::string& id, std::function<QFuture<void>()> operation) {
  const QString key = QString::fromStdString(id);
  // A second toggle of the same quivel while one runs is dropped without running its operation.
  if (pendingToggleIds_.contains(key)) return;
  // The set is copied and replaced as a whole so that the setter's equality check and signal fire.
  auto pending = pendingToggleIds_;
  pending.insert(key);
  setPendingQuivelToggleIds(pending);
  syncLog().notice("[sync] quivel toggle guard held for " + id);
  QPointer<PanelModel> self(this);
  // Holds the model weakly; if the model is gone when the operation ends, the release does
  // nothing.
  auto release = [self, key, id] {
    if (!self) return;
    auto remaining = self->pendingToggleIds_;
    remaining.remove(key);
    self->setPendingQuivelToggleIds(remaining);
    syncLog().notice("[sync] quivel toggle guard released for " + id);
  };
  // The guard is released when the returned future ends, whatever its outcome.
  afterEnd(operation(), this, release);
}

void PanelModel::toggleQuivel(const std::string& id) {
  const Live* live = liveSource();
  if (!live) return;
  const auto ids = chosenIds();
  // Decided now, when the toggle is asked for.
  const bool on = std::find(ids.begin(), ids.end(), id) == ids.end();
  QPointer<AppState> state(live->state);
  // If the state is gone when the operation runs, a ready future is returned so the guard still
  // releases.
  toggleQuivelGuarded(id, [state, id, on] { return state ? state->setQuivelSynced(id, on) : QtFuture::makeReadyFuture(); });
}

void PanelModel::stopSyncing(const std::string& quivelId) {
  const Live* live = liveSource();
  if (!live) return;
  QPointer<AppState> state(live->state);
  // Shares the toggle guard, so stopping cannot overlap a running toggle of the same quivel.
  toggleQuivelGuarded(quivelId, [state, quivelId] {
    return state ? state->setQuivelSynced(quivelId, false) : QtFuture::makeReadyFuture();
  });
}

void PanelModel::signIn() {
  if (actions_.signIn) actions_.signIn();
}

void PanelModel::checkForUpdates() {
  if (actions_.checkForUpdates) actions_.checkForUpdates();
}

void PanelModel::acceptTerms() {
  if (const Live* live = liveSource()) live->state->acceptTerms();
}

std::string PanelModel::termsOfServiceURL(const std::string& webBaseURL) {
  QUrl url(QString::fromStdString(webBaseURL), QUrl::StrictMode);
  // An address that strict parsing rejects is returned unchanged.
  if (!url.isValid()) return webBaseURL;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("legal"), QStringLiteral("terms"));
  // setQuery replaces any existing query, so only legal=terms remains.
  url.setQuery(query);
  return url.toString(QUrl::FullyEncoded).toStdString();
}

void PanelModel::openTermsOfService() {
  browser_.open(QUrl(QString::fromStdString(termsOfServiceURL(webBaseURLString()))));
}

void PanelModel::openWebBase() { browser_.open(webBaseURL()); }

bool PanelModel::openWebPage(const QString& address) { return browser_.open(QUrl(address)); }

void PanelModel::openOrvaneFolder() {
  if (const Live* live = liveSource()) live->state->openOrvaneFolder();
}

void PanelModel::syncNow() {
  const Live* live = liveSource();
  if (!live) return;
  QPointer<TransferModel> transfers(transferModel_);
  // Recent Transfers are refetched only after the reconnect and resync finish, and only if the
  // Transfer model still exists.
  thenOn(live->state->reconnectAndResync(), this, [transfers] {
    if (transfers) transfers->refreshRecentTransfers();
  });
}

void PanelModel::retrySync() {
  if (const Live* live = liveSource()) live->state->startSync();
}

void PanelModel::pauseSync() {
  if (const Live* live = liveSource()) live->state->pauseSync();
}

void PanelModel::resumeSync() {
  if (const Live* live = liveSource()) live->state->resumeSync();
}

void PanelModel::refreshQuivelsAndTargets() {
  const Live* live = liveSource();
  if (!live) return;
  QPointer<TransferModel> transfers(transferModel_);
  // Targets are reloaded only after the quivel refresh finishes.
  thenOn(live->state->refreshQuivels(), this, [transfers] {
    if (transfers) transfers->reloadTargets();
  });
}

void PanelModel::confirmSignOut() {
  // The screen goes back to home even under a preview; only the sign-out itself needs a live
  // source.
  setScreen(PanelScreen::home);
  if (const Live* live = liveSource()) live->state->signOut();
}

QFuture<std::optional<std::string>> PanelModel::conflictReviewURL(const std::string& itemId,
                                                                  const std::string& domainId) {
  const auto coordinator = primary();
  const auto web = url::URL::parse(webBaseURLString());
  // Any missing piece resolves at once to no link, without starting worker work.
  if (!coordinator || !coordinator->database() || !web) return QtFuture::makeReadyFuture(std::optional<std::string>());
  // The database pointer, the parsed base URL and both ids are captured by value, so the worker
  // does not read the model.
  auto read = QtConcurrent::run([database = coordinator->database(), web = *web, itemId, domainId]() -> std::optional<std::string> {
    // A failed read gives no link, like a missing username or workspace.
    try {
      const auto username = database->domainUsername(domainId);
      if (!username) return std::nullopt;
      const auto workspace = database->workspaceAncestorId(itemId);
      if (!workspace) return std::nullopt;
      const auto link = CanvasDeepLink::memberURL(web, *username, *workspace, itemId);
      if (!link) return std::nullopt;
      return link->string();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
  // Hands the worker's answer back through the model's thread unchanged.
  return thenOn(read, this, [](std::optional<std::string> link) { return link; });
}

void PanelModel::reviewConflict(int position) {
  const auto rows = conflictRows();
  // An out-of-range position, including any position when the list is empty, does nothing.
  if (position < 0 || std::size_t(position) >= rows.size()) return;
  const auto& [record, item] = rows[std::size_t(position)];
  QPointer<PanelModel> self(this);
  thenOn(conflictReviewURL(item.id, record.domainId), this, [self](std::optional<std::string> link) {
    if (!self) return;
    // Without a review link the web base opens instead, so the button always opens a page.
    self->browser_.open(link ? QUrl(QString::fromStdString(*link)) : self->webBaseURL());
  });
}

void PanelModel::copyTransferLink(const QString& transferId) {
  if (!transferModel_) return;
  // Acts on the first row whose id matches; an unknown id leaves everything as it is.
  for (const auto& row : transferModel_->recentTransfers()) {
    if (row.transfer.id != transferId.toStdString()) continue;
    transferModel_->copyShareLink(row);
    return;
  }
}

void PanelModel::expireTransfer(const QString& transferId) {
  if (!transferModel_) return;
  for (const auto& row : transferModel_->recentTransfers()) {
    if (row.transfer.id != transferId.toStdString()) continue;
    transferModel_->revoke(row);
    return;
  }
}

QFuture<void> PanelModel::refreshRecentTransfers(std::stop_token cancel) {
  // Without a Transfer model there is nothing to refresh, so the future is already finished.
  if (!transferModel_) return QtFuture::makeReadyFuture();
  return transferModel_->refreshRecentTransfers(std::move(cancel));
}

void PanelModel::copyText(const std::string& text) {
  if (actions_.copyText) actions_.copyText(text);
}

void PanelModel::applyAppearance() {
  if (actions_.applyAppearance) actions_.applyAppearance();
}

desktop::LoginItemStatus PanelModel::launchAtLoginStatus() const {
  return actions_.loginItem ? actions_.loginItem->status() : desktop::LoginItemStatus::notRegistered;
}

desktop::LoginItemStatus PanelModel::toggleLaunchAtLogin(bool on) {
  if (!actions_.loginItem) return desktop::LoginItemStatus::notRegistered;
  try {
    if (on) {
      actions_.loginItem->unregisterItem();
    } else {
      actions_.loginItem->registerItem();
    }
  } catch (const std::exception& e) {
    log::Logger("app.orvane.desktop", "prefs").error(std::string("orvane prefs: launch-at-login toggle failed: ") + e.what());
  }
  return actions_.loginItem->status();
}

void PanelModel::loadMaterializedSizeLabel(const QString& quivelId) {
  QPointer<PanelModel> self(this);
  thenOn(materializedSizeLabel(quivelId.toStdString()), this, [self, quivelId](std::optional<std::string> label) {
    // A missing size arrives as an empty label, so QML always gets an answer for the quivel it
    // asked about.
    if (self) emit self->materializedSizeLabelLoaded(quivelId, QString::fromStdString(label.value_or(std::string())));
  });
}

std::string PanelModel::byteCountLabel(std::int64_t bytes) {
  // A fixed English (US) locale keeps the decimal point the same on every system; with one decimal
  // and SI units, 1234567 bytes read "1.2 MB".
  return QLocale(QLocale::English, QLocale::UnitedStates)
      .formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat)
      .toStdString();
}

QFuture<std::optional<std::string>> PanelModel::materializedSizeLabel(const std::string& quivelId) {
  const Live* live = liveSource();
  if (!live) return QtFuture::makeReadyFuture(std::optional<std::string>());
  return thenOn(live->state->materializedSize(quivelId), this, [](std::optional<std::int64_t> size) {
    // An unmeasured folder stays none instead of turning into "0 B".
    return size ? std::optional<std::string>(byteCountLabel(*size)) : std::nullopt;
  });
}

void PanelModel::panelDidOpen() {
  // The home screen's recent Transfers are fetched again under either source.
  if (screen_ == PanelScreen::home && transferModel_) transferModel_->refreshRecentTransfers();
  // Whether opening the panel reloads quivels depends on the screen and the draft state.
  if (panelOpenReloadsQuivels(screen_, draftState())) refreshQuivelsAndTargets();
}

}  // namespace orvane::app::panel
