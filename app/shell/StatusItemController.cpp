/*
 * Builds and wires the tray icon with its panel and context menu. The constructor makes the
 * sign-in coordinator, the Transfer model, and the panel model and controller from AppState. It
 * then connects state and draft changes to refreshPresentation, which sets the tooltip and hands
 * the icon inputs to the renderer. Staged Transfers from the file manager arrive through the
 * staged signal, a timer poll and each new last-sync time, and each of these reloads the draft and
 * may show the Transfer panel. Work from signals and timers is queued back to the main thread
 * behind a QPointer, so it is dropped if the controller is gone.
 */
#include "app/shell/StatusItemController.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QKeySequence>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

#include "app/screens/transfer/TransferFace.h"
#include "app/state/AsyncSteps.h"
#include "app/state/SyncCoordinator.h"
#include "kit/sync/SyncedQuivelsStore.h"
#include "kit/transfer/TransferService.h"
#include "kit/transfer/TransferStagedSignal.h"
#include "kit/transfer/TransferTarget.h"
#include "kit/writeback/S3Uploader.h"
#include "platform/distributed/NotificationCenter.h"
#include "platform/log/Log.h"

namespace orvane::app {
namespace {

const log::Logger& statusItemLog() {
  static const log::Logger instance("app.orvane.desktop", "status-item");
  return instance;
}

// Maps the coordinator's status onto the dot's cases; only paused carries text, its reason.
std::optional<DotSyncStatus> dotStatus(const std::optional<SyncStatus>& status) {
  if (!status) return std::nullopt;
  switch (status->kind) {
    case SyncStatus::Kind::upToDate: return DotSyncStatus{DotSyncStatus::Case::upToDate, {}};
    case SyncStatus::Kind::paused: return DotSyncStatus{DotSyncStatus::Case::paused, status->reason};
    case SyncStatus::Kind::syncing: return DotSyncStatus{DotSyncStatus::Case::syncing, {}};
    case SyncStatus::Kind::waitingForConnection: return DotSyncStatus{DotSyncStatus::Case::waitingForConnection, {}};
  }
  return std::nullopt;
}

// The draft id and item ids are taken so the state after a reload can be compared with the state
// before it.
DraftSnapshot snapshotOf(const TransferModel& model) {
  DraftSnapshot snapshot;
  if (model.draft()) snapshot.draftId = model.draft()->id;
  for (const auto& item : model.items()) snapshot.itemIds.push_back(item.id);
  return snapshot;
}

}  // namespace

QImage menuBarIconImage() {
  QImageReader reader(":/qt/qml/Orvane/Panel/symbols/OrvaneLogoPanel.svg");
  // The SVG is rasterised straight at 44×44, so each unit of the painter's 22-unit grid is 2 px.
  reader.setScaledSize(QSize(44, 44));
  return reader.read();
}

StatusItemController::StatusItemController(AppState& state, UpdaterController& updater, Parts parts, QObject* parent)
    : QObject(parent), state_(state), updater_(updater), parts_(std::move(parts)), signInHost_(state) {
  auth_ = std::make_unique<AuthCoordinator>(signInHost_, parts_.browser, parts_.deviceName);

  AppState* s = &state_;
  // Without a lookup in parts, every path resolves to two nullopts, so lookups answer nothing
  // instead of failing.
  auto lookup = parts_.identifierLookup
                    ? parts_.identifierLookup
                    : TransferModel::IdentifierLookup([](const std::filesystem::path&, auto completion) {
                        completion(std::nullopt, std::nullopt);
                      });
  transferModel_ = std::make_unique<TransferModel>(
      [s]() -> std::shared_ptr<const TransferServicing> {
        // Each call finds the primary coordinator anew, so the service follows the current
        // primary. With no primary it uses the state's own API client.
        auto primary = s->primaryCoordinator(s->orderedActiveDomainIds(), s->syncCoordinators());
        auto client = primary ? primary->apiClient() : s->apiClient();
        return std::make_shared<TransferService>(client, S3Uploader(s->urlSession()));
      },
      [s]() -> std::shared_ptr<const SyncDatabase> {
        auto primary = s->primaryCoordinator(s->orderedActiveDomainIds(), s->syncCoordinators());
        // None until the first open, which this starts on the worker pool, has ended.
        return primary ? primary->database() : s->sharedSyncDatabase();
      },
      [s] { return s->orderedActiveDomainIds(); }, [s] { return s->environment().webBaseURL(); },
      [s] {
        auto status = s->syncStatus();
        return status && status->kind == SyncStatus::Kind::waitingForConnection;
      },
      [s]() -> std::shared_ptr<TransferNotifying> {
        auto primary = s->primaryCoordinator(s->orderedActiveDomainIds(), s->syncCoordinators());
        // The cast gives null when the notifier's type is not a TransferNotifying, the same result
        // as having no primary.
        return primary ? std::dynamic_pointer_cast<TransferNotifying>(primary->conflictNotifier()) : nullptr;
      },
      TransferTargetStore(state_.places().groupDefaults()), state_.sharedClock(),
      [clipboard = parts_.clipboard](const std::string& text) {
        if (clipboard) clipboard->setText(text);
      },
      std::move(lookup));

  panelModel_ = std::make_unique<panel::PanelModel>(
      panel::PanelModel::live(state_),
      panel::PanelModel::Actions{.signIn = [this] { auth_->signIn(); },
                                 .checkForUpdates = [this] { updater_.checkForUpdates(); },
                                 .applyAppearance = parts_.applyAppearance,
                                 .loginItem = parts_.loginItem,
                                 .copyText =
                                     [clipboard = parts_.clipboard](const std::string& text) {
                                       if (clipboard) clipboard->setText(text);
                                     }},
      transferModel_.get(), state_.sharedClock(), parts_.browser,
      // Through the state's own suite, which reads its toggles' writes before they land.
      [s]() { return SyncedQuivelsStore(s->places().groupDefaults()).checkedIds(); });
  panelController_ = std::make_unique<panel::PanelController>(*panelModel_, palette_);
  panelController_->setTransfer(transfer_screens::TransferFace::of(*transferModel_));

  // The QPointer turns an availability change that arrives after the panel model is gone into a
  // no-op.
  updater_.onUpdateAvailabilityChange = [model = QPointer<panel::PanelModel>(panelModel_.get())](
                                            std::optional<std::string> version) {
    if (model) model->setUpdateAvailableVersion(version);
  };

  // The icon: the logo with the dot painted in, else the theme's cloud.
  tray_.setIcon(QIcon::fromTheme("cloud"));
  // The apply callback replaces the whole tray icon on each paint, including every pulse frame.
  renderer_ = std::make_unique<StatusIconRenderer>(parts_.logo, state_.sharedClock(), [this](const QImage& image) {
    tray_.setIcon(QIcon(QPixmap::fromImage(image)));
  });
  connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only a plain click toggles the panel. The cursor position is kept as an anchor for trays
    // that report no icon geometry.
    if (reason != QSystemTrayIcon::Trigger) return;
    clickPoint_ = QCursor::pos();
    togglePanel();
  });
  menu_ = std::make_unique<QMenu>();
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
    // The panel closes before the menu shows so the two never overlap. The menu is rebuilt each
    // time, so it shows the current session, folders and pause state.
    closePanelForMenu();
    rebuildMenu();
  });
  rebuildMenu();
  tray_.setContextMenu(menu_.get());
  // Trays here are no drop targets: a drop reaches performIconDrop only from a tray that offers one.
  statusItemLog().notice("orvane: status item button has no window yet, cannot register for icon drop");

  refreshPresentation();
  // Refreshes are queued, so they run after the emitting call returns, not inside it.
  auto queuedRefresh = [this] { QMetaObject::invokeMethod(this, [this] { refreshPresentation(); }, Qt::QueuedConnection); };
  connect(&state_, &AppState::sessionChanged, this, queuedRefresh);
  connect(&state_, &AppState::statusValuesChanged, this, queuedRefresh);
  connect(transferModel_.get(), &TransferModel::draftChanged, this, queuedRefresh);

  // Wiped drafts leave the Transfer model too: all of it at sign-out, the draft if it went with a quivel.
  connect(&state_, &AppState::transferDraftsWiped, this, [this](bool accountWide) {
    if (accountWide) {
      transferModel_->reset();
    } else {
      transferModel_->resetIfDraftRemoved();
    }
  });

  // Queued offline Transfers get a chance at every change of the primary status.
  connect(&state_, &AppState::statusValuesChanged, this, [this, last = state_.syncStatus()]() mutable {
    auto now = state_.syncStatus();
    if (now == last) return;
    last = now;
    QMetaObject::invokeMethod(
        this, [self = QPointer(this)] { if (self) (void)self->transferModel_->sendDueOfflineDrafts(); },
        Qt::QueuedConnection);
  });

  if (parts_.signalContainer) {
    try {
      stagedSignal_ = distributed::NotificationCenter(*parts_.signalContainer)
                          .observe(std::string(TransferStagedSignal::notificationName()), [self = QPointer(this)] {
                            QMetaObject::invokeMethod(
                                self, [self] { if (self) self->handleTransferStagedSignal(); }, Qt::QueuedConnection);
                          });
    } catch (const std::exception& error) {
      statusItemLog().error(std::string("orvane transfer: cannot watch for staged Transfers: ") + error.what());
    }
  }
  // The current time is recorded first so watchLastSync reacts only to later syncs.
  lastSyncedAt_ = state_.lastSyncedAt();
  watchLastSync();
  schedulePoll();
  tray_.show();
}

StatusItemController::~StatusItemController() {
  // The timers and the observation are dropped first so none of them fires into a half-destroyed
  // controller. The context menu is detached before the menu_ member is destroyed.
  stagedSignal_.reset();
  poll_.reset();
  panelRetry_.reset();
  tray_.setContextMenu(nullptr);
}

std::shared_ptr<SyncCoordinator> StatusItemController::primary() const {
  return state_.primaryCoordinator(state_.orderedActiveDomainIds(), state_.syncCoordinators());
}

// ---- panel ----

QRect StatusItemController::panelAnchor() const {
  // Anchor preference: a real icon rectangle, else the last click point, else a 1×1 point at the
  // top-right of the screen's available area.
  const QRect icon = parts_.iconGeometry ? parts_.iconGeometry() : tray_.geometry();
  if (!icon.isNull()) return icon;
  if (clickPoint_) return QRect(*clickPoint_, QSize(1, 1));
  QRect area;
  if (parts_.screenArea) {
    area = parts_.screenArea();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  // For an area at (0, 0) sized 1920×1080, right() is 1919, so the anchor is the 1×1 rectangle at
  // (1919, 0).
  return QRect(area.right(), area.top(), 1, 1);
}

void StatusItemController::showPanelWhenReady(int attempts) {
  panelRetry_.reset();
  const QRect icon = parts_.iconGeometry ? parts_.iconGeometry() : tray_.geometry();
  // An XEmbed tray icon has its size before the tray has placed it: it sits at the origin until then.
  const bool laidOut = icon.width() > 1 && icon.height() > 1 && icon.topLeft() != QPoint(0, 0);
  // The panel shows now, at the best anchor found, when the geometry is null, no attempts are
  // left, or the icon is placed. Otherwise the icon is checked again after panelRetryDelay.
  if (icon.isNull() || attempts == 0 || laidOut) {
    panelController_->showPanel(panelAnchor());
    return;
  }
  // A negative count ends here without showing the panel.
  if (attempts < 1) return;
  // Each retry counts down by one. A call with 3 waits at most three delays (3, 2, 1, then 0 shows
  // the panel).
  panelRetry_ = state_.clock().startTimer(panelRetryDelay, [self = QPointer(this), attempts] {
    if (!self) return;
    QMetaObject::invokeMethod(
        self, [self, attempts] { if (self) self->showPanelWhenReady(attempts - 1); }, Qt::QueuedConnection);
  });
}

void StatusItemController::togglePanel() {
  // A draft staged elsewhere is pulled from the database before toggling, so opening the panel
  // shows it.
  showStagedDraftIfReloaded();
  if (panelController_->isVisible()) {
    panelController_->closePanel();
  } else {
    panelController_->showPanel(panelAnchor());
  }
}

void StatusItemController::closePanelForMenu() {
  if (panelController_->isVisible()) panelController_->closePanel();
}

void StatusItemController::openPreferences() {
  if (panelModel_->screen() != panel::PanelScreen::preferences) panelModel_->setScreen(panel::PanelScreen::preferences);
  panelController_->showPanel(panelAnchor());
}

void StatusItemController::showStagedDraftIfReloaded() {
  // A failed draft waits on its error screen for Try Again or Discard.
  const bool show = transferModel_->reloadDraftFromDatabase() || transferModel_->holdsFailedDraft();
  if (show && panelModel_->screen() != panel::PanelScreen::transferStaged)
    panelModel_->setScreen(panel::PanelScreen::transferStaged);
}

// ---- menu and tooltip ----

std::vector<MenuEntry> StatusItemController::contextMenuEntries() const {
  MenuInputs inputs;
  if (state_.session().user) inputs.signedInEmail = state_.session().user->email;
  inputs.lastError = state_.lastError();
  inputs.isPaused = state_.isPaused();
  for (const auto& id : state_.orderedActiveDomainIds()) {
    auto domain = state_.activeDomains().find(id);
    // A domain missing from activeDomains is listed under its id.
    inputs.folders.push_back({id, domain != state_.activeDomains().end() ? domain->second.displayName : id});
  }
  return app::contextMenuEntries(inputs);
}

std::string StatusItemController::syncStatusTooltip() const {
  return app::syncStatusTooltip(state_.isSignedIn(), state_.syncStatus());
}

void StatusItemController::rebuildMenu() {
  menu_->clear();
  fillMenu(*menu_, contextMenuEntries());
}

void StatusItemController::fillMenu(QMenu& menu, const std::vector<MenuEntry>& entries) {
  for (const MenuEntry& entry : entries) {
    // Titles carry service text (names, addresses); Qt would read a "&" in them as a mnemonic.
    const QString title = QString::fromStdString(entry.title).replace(QLatin1Char('&'), QStringLiteral("&&"));
    // An empty title marks a separator and is checked before submenus.
    if (entry.title.empty()) {
      menu.addSeparator();
    } else if (!entry.submenu.empty()) {
      fillMenu(*menu.addMenu(title), entry.submenu);
    } else {
      QAction* action = menu.addAction(title);
      action->setEnabled(entry.enabled);
      // A shortcut letter "q" becomes Ctrl+Q.
      if (!entry.shortcut.empty()) action->setShortcut(QKeySequence("Ctrl+" + QString::fromStdString(entry.shortcut).toUpper()));
      if (entry.action != MenuAction::none) {
        // The action and quivel id are copied into the slot, so the entries vector need not
        // outlive the menu.
        connect(action, &QAction::triggered, this, [this, what = entry.action, id = entry.quivelId] { run(what, id); });
      }
    }
  }
}

void StatusItemController::run(MenuAction action, const std::string& quivelId) {
  switch (action) {
    case MenuAction::none: return;
    case MenuAction::retrySync: (void)state_.startSync(); return;
    case MenuAction::resumeSync: state_.resumeSync(); return;
    case MenuAction::pauseSync: state_.pauseSync(); return;
    case MenuAction::openOrvaneFolder: state_.openOrvaneFolder(); return;
    case MenuAction::openOrvaneFolderForQuivel: state_.openOrvaneFolder(quivelId); return;
    case MenuAction::signIn: auth_->signIn(); return;
    case MenuAction::signOut: state_.signOut(); return;
    case MenuAction::openPreferences: openPreferences(); return;
    case MenuAction::checkForUpdates: updater_.checkForUpdates(); return;
    case MenuAction::quit: QCoreApplication::quit(); return;
  }
}

void StatusItemController::setDarkAppearance(bool dark) {
  // Only a real change repaints, so repeated appearance notices cost nothing.
  if (dark == dark_) return;
  dark_ = dark;
  refreshPresentation();
}

void StatusItemController::refreshPresentation() {
  tray_.setToolTip(QString::fromStdString(syncStatusTooltip()));
  std::optional<std::string> draftState;
  // The draft's state string is passed through; with no draft it stays empty.
  if (transferModel_->draft()) draftState = transferModel_->draft()->state;
  renderer_->refresh({state_.isSignedIn(), dotStatus(state_.syncStatus()), draftState, dark_});
}

// ---- icon drop ----

bool StatusItemController::acceptsIconDrop() const { return app::acceptsIconDrop(state_.isSignedIn(), primary() != nullptr); }

bool StatusItemController::performIconDrop(const QList<QUrl>& urls) {
  // A drop needs a signed-in session and a primary coordinator. It is also refused when
  // droppedFiles yields nothing.
  if (!acceptsIconDrop()) return false;
  auto files = droppedFiles(urls);
  if (!files) return false;
  transferModel_->stage(std::move(*files), TransferStageSource::icon);
  panelController_->showTransferPanel(panelAnchor());
  return true;
}

// ---- Transfers staged from the file manager ----

void StatusItemController::handleTransferStagedSignal() {
  statusItemLog().notice("orvane transfer: finder-action DNC wake received");
  // The Transfer panel opens only when the reload returns true; a wake with nothing new changes
  // nothing.
  if (transferModel_->reloadDraftFromDatabase()) panelController_->showTransferPanel(panelAnchor());
}

void StatusItemController::showStagedTransfer() {
  if (transferModel_->reloadDraftFromDatabase()) panelController_->showTransferPanel(panelAnchor());
}

QFuture<void> StatusItemController::checkForFinderDraft() {
  const DraftSnapshot before = snapshotOf(*transferModel_);
  // The snapshot is taken before the reload off the main thread, so the continuation can tell
  // whether this reload changed the draft or its items.
  return thenOn(transferModel_->reloadDraftOffMainThread(), this, [this, before](bool reloaded) {
    if (!reloaded) return;
    if (!finderDraftChanged(before, snapshotOf(*transferModel_))) return;
    const auto& draft = transferModel_->draft();
    // A draft from the file manager opens the Transfer panel. Any other changed draft only
    // switches the panel model to the staged screen, without showing the panel.
    if (draft && draft->source == "finder_action") {
      panelController_->showTransferPanel(panelAnchor());
      return;
    }
    if (panelModel_->screen() != panel::PanelScreen::transferStaged)
      panelModel_->setScreen(panel::PanelScreen::transferStaged);
  });
}

void StatusItemController::schedulePoll() {
  poll_ = state_.clock().startTimer(finderDraftPoll, [self = QPointer(this)] {
    if (!self) return;
    QMetaObject::invokeMethod(
        self,
        [self] {
          if (!self) return;
          // When signed out, the poll reschedules without reading, which keeps the chain alive for
          // a later sign-in.
          if (!self->state_.isSignedIn()) return self->schedulePoll();
          // The next poll is timed from this one's end, so reads never pile up behind a busy database.
          afterEnd(self->checkForFinderDraft(), self, [self] {
            if (self) self->schedulePoll();
          });
        },
        Qt::QueuedConnection);
  });
}

void StatusItemController::watchLastSync() {
  connect(&state_, &AppState::statusValuesChanged, this, [this] {
    auto now = state_.lastSyncedAt();
    // Only a new last-sync time triggers a check; other status changes pass through.
    if (now == lastSyncedAt_) return;
    lastSyncedAt_ = now;
    QMetaObject::invokeMethod(
        this, [self = QPointer(this)] { if (self) (void)self->checkForFinderDraft(); }, Qt::QueuedConnection);
  });
}

}  // namespace orvane::app
