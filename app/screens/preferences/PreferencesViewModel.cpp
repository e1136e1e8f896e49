/*
 * Backs the preferences screen: it keeps the screen's own state (the sign-out and stop-syncing
 * cards, notification status, launch-at-login status, appearance) and reads everything else live
 * from the panel model, its transfer model and the PreferencesServices that model carries. Both
 * constructors lead to start(), which runs once, and only after a model is set and the component
 * is complete. It fills the quivel rows, reads stored state, connects the model's signals,
 * re-emits every notify signal, then asks for the notification permission before refreshing
 * quivels and targets. Actions look up services() on each call, so an empty service member turns
 * its action into a no-op or a logged failure.
 */
#include "app/screens/preferences/PreferencesViewModel.h"

#include <QFutureWatcher>

#include "app/screens/preferences/PreferencesServices.h"
#include "app/state/AppState.h"
#include "app/transfer/TransferModel.h"
#include "app/transfer/TransferTargets.h"
#include "platform/log/Log.h"

namespace orvane::app::panel {

namespace {

// The ids of the model's synced quivels, handed to the rows as the set that counts as active.
QSet<QString> activeQuivelIds(const PanelModel& model) {
  QSet<QString> ids;
  for (const auto& quivel : model.syncedQuivels()) ids.insert(QString::fromStdString(quivel.id));
  return ids;
}

// One logger for every line this file writes, built on first use and kept by the function-local
// static for the rest of the program.
const log::Logger& prefsLog() {
  static const log::Logger instance("app.orvane.desktop", "prefs");
  return instance;
}

}  // namespace

// The rows measure through this object's sizeLabel, so each measurement uses whichever source
// services() offers at the time of the call, not at construction.
PreferencesViewModel::PreferencesViewModel(QObject* parent)
    : QObject(parent),
      rows_(std::make_unique<PreferencesQuivelRows>([this](const std::string& id) { return sizeLabel(id); })) {}

// The C++ path has no QML completion step, so it marks itself complete and tries to start; a null
// model leaves it waiting for setModel.
PreferencesViewModel::PreferencesViewModel(PanelModel* model, QObject* parent) : PreferencesViewModel(parent) {
  model_ = model;
  complete_ = true;
  start();
}

// Picks the source on each call: the services' own measure first, then the panel model's, and
// otherwise a ready future with no label, so the rows get an answer even before a model is set.
QFuture<std::optional<std::string>> PreferencesViewModel::sizeLabel(const std::string& quivelId) {
  const PreferencesServices* given = services();
  if (given && given->sizeLabel) return given->sizeLabel(quivelId);
  if (model_) return model_->materializedSizeLabel(quivelId);
  return QtFuture::makeReadyFuture(std::optional<std::string>());
}

PreferencesViewModel::~PreferencesViewModel() = default;

// QML calls this after all properties are set; start() still waits if no model came.
void PreferencesViewModel::componentComplete() {
  complete_ = true;
  start();
}

// Setting the same model again emits nothing; after start the first model stays, because the rows
// and the connections were built from it.
void PreferencesViewModel::setModel(PanelModel* model) {
  if (model == model_) return;
  // The screen's model is given once; its states belong to that model.
  if (started_) return;
  model_ = model;
  emit modelChanged();
  start();
}

// Read through the model each time and never cached; null without a model, so every caller checks
// it.
const PreferencesServices* PreferencesViewModel::services() const {
  return model_ ? model_->preferencesServices().get() : nullptr;
}

void PreferencesViewModel::start() {
  // started_ is set before any other step, so a re-entrant call made by one of the signals below
  // returns at once.
  if (started_ || !complete_ || !model_) return;
  started_ = true;
  PanelModel* model = model_;
  const PreferencesServices* given = services();
  // The rows are filled before the connections exist, so the first stateChanged rebuilds them from
  // a full list.
  rows_->update(model->quivelRows(), model->pendingQuivelToggleIds(), activeQuivelIds(*model));

  readLaunchAtLoginStatus();
  // Without stored defaults the appearance stays at its initial system value.
  if (given && given->standardDefaults)
    appearance_ = appearanceSettingFrom(given->standardDefaults->string(appearancePreferenceKey).value);

  // With this object as the context, each connection ends when the view model is destroyed.
  connect(model, &PanelModel::stateChanged, this, &PreferencesViewModel::modelStateChanged);
  connect(model, &PanelModel::pendingQuivelToggleIdsChanged, this,
          [this] { rows_->setPending(model_->pendingQuivelToggleIds()); });
  // Transfer signals are connected only if the model has a transfer model at start; one that
  // arrives later is not followed.
  if (TransferModel* transfers = model->transfers()) {
    connect(transfers, &TransferModel::availableTargetsChanged, this, &PreferencesViewModel::targetsChanged);
    connect(transfers, &TransferModel::defaultTargetIdChanged, this, &PreferencesViewModel::targetsChanged);
  }

  // Bindings made before the model came read again.
  emit accountChanged();
  emit appearanceChanged();
  emit launchAtLoginStatusChanged();
  emit targetsChanged();
  emit modelChanged();

  // The screen's task: the notification permission, then a fresh quivel list and targets.
  QPointer<PreferencesViewModel> self(this);
  const auto refresh = [self] {
    if (self && self->model_) self->model_->refreshQuivelsAndTargets();
  };
  if (given && given->notificationAuthorization) {
    // A watcher that dies with the screen, not then(this, ...): Qt 6.4 asserts in a continuation
    // whose context is gone when the answer comes.
    auto* watcher = new QFutureWatcher<NotificationAuthorization>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, refresh] {
      watcher->deleteLater();
      // A future that ends with no result, for example a cancelled one, sets no status and skips
      // the refresh.
      if (watcher->future().resultCount() == 0) return;
      setNotificationStatus(watcher->future().result());
      refresh();
    });
    // The future is set after the connection, so an answer that is already ready still reports
    // finished.
    watcher->setFuture(given->notificationAuthorization());
  } else {
    // Without a permission service the status stays notDetermined and the refresh runs at once.
    refresh();
  }
}

void PreferencesViewModel::modelStateChanged() {
  // Each state change rebuilds the rows from the model's full lists rather than applying a
  // difference.
  rows_->update(model_->quivelRows(), model_->pendingQuivelToggleIds(), activeQuivelIds(*model_));
  // The quivel of an open card left the list: the card closes.
  if (!confirmingUnsyncQuivelId_.isEmpty() && !unsyncCardRow()) setConfirmingUnsyncQuivelId(QString());
  emit accountChanged();
  // Emitted even when the id is unchanged, because the row's name in the card's title may have
  // changed.
  emit unsyncCardChanged();
}

std::string PreferencesViewModel::accountLine() const {
  // Without a model there is no email, so the line is the signed-in text that has no address.
  return panel::accountLine(model_ ? model_->sessionEmail() : std::nullopt);
}

void PreferencesViewModel::setConfirmingSignOut(bool confirming) {
  // This setter and the two below skip equal values, so bindings are not notified without a
  // change.
  if (confirming == confirmingSignOut_) return;
  confirmingSignOut_ = confirming;
  emit confirmingSignOutChanged();
}

void PreferencesViewModel::setNotificationStatus(NotificationAuthorization status) {
  if (status == notificationStatus_) return;
  notificationStatus_ = status;
  emit notificationStatusChanged();
}

void PreferencesViewModel::setConfirmingUnsyncQuivelId(const QString& id) {
  if (id == confirmingUnsyncQuivelId_) return;
  confirmingUnsyncQuivelId_ = id;
  emit unsyncCardChanged();
}

void PreferencesViewModel::back() {
  // Navigation only asks the model; without a model this and the next two actions do nothing.
  if (model_) model_->setScreen(PanelScreen::home);
}

void PreferencesViewModel::openDiagnostics() {
  if (model_) model_->setScreen(PanelScreen::diagnostics);
}

void PreferencesViewModel::confirmSignOut() {
  if (model_) model_->confirmSignOut();
}

void PreferencesViewModel::cycleAppearance() {
  const AppearanceSetting next = nextAppearance(appearance_);
  const PreferencesServices* given = services();
  // The value is stored before the reapply runs, because the reapply paints the stored appearance;
  // in the reverse order it would paint the old one.
  if (given && given->standardDefaults) {
    try {
      given->standardDefaults->set(appearancePreferenceKey, std::string(rawValue(next)));
    } catch (const std::exception& e) {
      // A failed store is only logged: the label still advances and the reapply still runs.
      prefsLog().error(std::string("orvane prefs: appearance not stored: ") + e.what());
    }
  }
  if (given && given->reapplyAppearance) given->reapplyAppearance();
  appearance_ = next;
  emit appearanceChanged();
}

void PreferencesViewModel::readLaunchAtLoginStatus() {
  const PreferencesServices* given = services();
  // With no login item the status reads notFound, and the signal fires only on a change.
  const auto status = given && given->loginItem ? given->loginItem->status() : desktop::LoginItemStatus::notFound;
  if (status == launchStatus_) return;
  launchStatus_ = status;
  emit launchAtLoginStatusChanged();
}

void PreferencesViewModel::toggleLaunchAtLogin() {
  const PreferencesServices* given = services();
  try {
    // A missing item is thrown as a LoginItemError so that it is logged through the same path as a
    // failed write.
    if (!given || !given->loginItem)
      throw desktop::LoginItemError(desktop::LoginItemError::Kind::writeFailed,
                                    "no login item for a program run outside its installation");
    // The direction comes from launchAtLogin(), so a status waiting for approval counts as on and
    // is unregistered.
    if (launchAtLogin())
      given->loginItem->unregisterItem();
    else
      given->loginItem->registerItem();
  } catch (const std::exception& e) {
    prefsLog().error(std::string("orvane prefs: launch-at-login toggle failed: ") + e.what());
  }
  // Re-read even after a failure, so the switch shows the item's real status rather than the one
  // that was intended.
  readLaunchAtLoginStatus();
  if (launchStatus_ == desktop::LoginItemStatus::requiresApproval && given && given->openLoginItemSettings)
    given->openLoginItemSettings();
}

bool PreferencesViewModel::showsTransfers() const {
  const TransferModel* transfers = model_ ? model_->transfers() : nullptr;
  // Only two or more targets give the cycle a choice; with none or one the row is hidden.
  return transfers && transfers->availableTargets().size() >= 2;
}

QString PreferencesViewModel::defaultTargetName() const {
  const TransferModel* transfers = model_ ? model_->transfers() : nullptr;
  const auto target = transfers ? transfers->defaultTarget() : std::nullopt;
  return target ? QString::fromStdString(target->name) : QString();
}

void PreferencesViewModel::cycleDefaultTarget() {
  TransferModel* transfers = model_ ? model_->transfers() : nullptr;
  if (!transfers) return;
  const auto current = transfers->defaultTarget();
  // The next target is chosen from the current default's id among the available targets; without a
  // default, nextTarget receives no id.
  const auto next = TransferModel::nextTarget(current ? std::optional<std::string>(current->id) : std::nullopt,
                                              transfers->availableTargets());
  if (!next) return;
  // The choice is saved before it is applied; targetsChanged then comes through the
  // defaultTargetIdChanged connection made in start().
  transfers->targetStore().saveDefaultQuivelId(next->id);
  transfers->setDefaultTargetId(next->id);
}

bool PreferencesViewModel::offersNotificationSettings() const {
  const PreferencesServices* given = services();
  // All three must hold: notifications denied, a way to start programs, and a known settings
  // program for the current desktop.
  return notificationStatus_ == NotificationAuthorization::denied && given && given->startProgram &&
         notificationSettingsCommand(given->currentDesktops).has_value();
}

void PreferencesViewModel::openNotificationSettings() {
  const PreferencesServices* given = services();
  if (!given || !given->startProgram) return;
  const auto command = notificationSettingsCommand(given->currentDesktops);
  if (!command) return;
  // The first element is the program and the rest are its arguments; for example, {"a", "b", "c"}
  // starts "a" with {"b", "c"}.
  const std::vector<std::string> arguments(command->begin() + 1, command->end());
  // A program that fails to start is only logged; the screen shows nothing.
  if (!given->startProgram(command->front(), arguments))
    prefsLog().error("orvane prefs: could not start " + command->front());
}

QString PreferencesViewModel::versionLine() const {
  const PreferencesServices* given = services();
  // Without services the version reads as a dash.
  return QStringLiteral("Orvane for Linux ") + QString::fromStdString(given ? given->version : std::string("—"));
}

// A linear search by id; nothing when no card is open, when there is no model, or when the row has
// left the list.
std::optional<PanelModel::QuivelRow> PreferencesViewModel::unsyncCardRow() const {
  if (confirmingUnsyncQuivelId_.isEmpty() || !model_) return std::nullopt;
  const std::string id = confirmingUnsyncQuivelId_.toStdString();
  for (const auto& row : model_->quivelRows())
    if (row.id == id) return row;
  return std::nullopt;
}

QString PreferencesViewModel::unsyncCardTitle() const {
  const auto row = unsyncCardRow();
  // For example, a row named "Photos" gives "Stop syncing Photos?"; with no row the title is
  // empty.
  return row ? QStringLiteral("Stop syncing ") + QString::fromStdString(row->name) + QStringLiteral("?") : QString();
}

QString PreferencesViewModel::unsyncCardMessage() const {
  const auto row = unsyncCardRow();
  return row ? QStringLiteral("Cached files for ") + QString::fromStdString(row->name) + QStringLiteral(" will be freed.")
             : QString();
}

// An id that matches no row does nothing.
void PreferencesViewModel::tapQuivel(const QString& id) {
  if (!model_) return;
  // Decided now, from the rows as they are: a row drawn before the choice changed must not stop a
  // sync without asking.
  const std::string quivelId = id.toStdString();
  for (const auto& row : model_->quivelRows()) {
    if (row.id != quivelId) continue;
    if (row.synced) {
      setConfirmingUnsyncQuivelId(id);
      return;
    }
    // The guarded state lets an action that runs late return a ready future if the state is gone
    // by then.
    QPointer<AppState> state(model_->liveState());
    if (!state) return;
    model_->toggleQuivelGuarded(quivelId, [state, quivelId] {
      return state ? state->setQuivelSynced(quivelId, true) : QtFuture::makeReadyFuture();
    });
    return;
  }
}

void PreferencesViewModel::cancelUnsync() { setConfirmingUnsyncQuivelId(QString()); }

void PreferencesViewModel::confirmUnsync() {
  // The id is copied before the clear, because the clear empties the member; the card closes
  // before the sync stops.
  const std::string id = confirmingUnsyncQuivelId_.toStdString();
  setConfirmingUnsyncQuivelId(QString());
  if (!id.empty() && model_) model_->stopSyncing(id);
}

}  // namespace orvane::app::panel
