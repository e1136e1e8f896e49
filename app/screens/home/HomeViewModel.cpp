/*
 * Backs one showing of the home screen. After setModel it recomputes the status line on every
 * model state change and on a self-re-arming 5-second tick, and it routes the screen's buttons to
 * the panel model. The copy toast, the expire confirmation and the sign-out confirmation are view
 * state kept here, and every action is a no-op until a model is set. The stop source is shared
 * with the recent-Transfers reload and is requested in the destructor.
 */
#include "app/screens/home/HomeViewModel.h"

#include "app/screens/home/ToastPlacement.h"
#include "app/transfer/TransferModel.h"

namespace orvane::app::home {

HomeViewModel::HomeViewModel(QObject* parent) : QObject(parent) {}

// Requesting stop cancels the recent-Transfers reload, which holds the token given in setModel.
HomeViewModel::~HomeViewModel() { stop_.request_stop(); }

void HomeViewModel::setModel(panel::PanelModel* model) {
  // Only the first non-null model is taken, so the connections, the timer and the reload start
  // once.
  if (model == model_ || model_ || !model) return;
  model_ = model;
  connect(model, &panel::PanelModel::stateChanged, this, &HomeViewModel::recomputeLine);
  // copyLink and copiedRowId use it only from here on; copiedRowId answers empty before.
  copyConfirmation_ = new panel::CopyConfirmation(model->clock(), this);
  connect(copyConfirmation_, &panel::CopyConfirmation::shownIdChanged, this, &HomeViewModel::copiedRowIdChanged);
  recomputeLine();
  reload_ = model->refreshRecentTransfers(stop_.get_token());
  tickTimer_ = model->clock()->startTimer(tickInterval, [this] { tick(); });
  emit modelChanged();
}

void HomeViewModel::tick() {
  if (!model_) return;
  recomputeLine();
  model_->refreshTimes();
  // Each tick arms the next, replacing the timer that just fired.
  tickTimer_ = model_->clock()->startTimer(tickInterval, [this] { tick(); });
}

void HomeViewModel::recomputeLine() {
  if (!model_) return;
  StatusLine line = statusLine(model_->status(), model_->isPaused(), model_->clock()->wallNow());
  // The account label and the web domain follow the same state.
  line_ = std::move(line);
  emit linesChanged();
}

void HomeViewModel::setConfirmingSignOut(bool value) {
  if (value == confirmingSignOut_) return;
  confirmingSignOut_ = value;
  emit confirmingSignOutChanged();
}

QString HomeViewModel::copiedRowId() const { return copyConfirmation_ ? copyConfirmation_->shownId() : QString(); }

void HomeViewModel::setConfirmingExpireRowId(const QString& id) {
  if (id == confirmingExpireRowId_) return;
  confirmingExpireRowId_ = id;
  emit confirmingExpireRowIdChanged();
}

QString HomeViewModel::accountLabel() const {
  if (!model_) return QStringLiteral("Orvane");
  const Session session = model_->session();
  return session.user ? QString::fromStdString(session.user->email) : QStringLiteral("Orvane");
}

QString HomeViewModel::webDomain() const {
  if (!model_) return {};
  const QUrl web = model_->webBaseURL();
  // A URL without a host shows whole rather than as an empty title.
  return web.host().isEmpty() ? web.toString() : web.host();
}

void HomeViewModel::pressStatusCardButton() {
  if (!model_) return;
  // Decided at the press, as the button's title was.
  if (model_->isPaused()) {
    model_->resumeSync();
  } else {
    model_->retrySync();
  }
}

void HomeViewModel::openWeb() {
  if (model_) model_->openWebBase();
}

void HomeViewModel::copyLink(const QString& transferId) {
  if (!model_) return;
  model_->copyTransferLink(transferId);
  // A later copy moves the toast and starts its own delay; the earlier hide never runs.
  copyConfirmation_->show(transferId);
}

void HomeViewModel::askToExpire(const QString& transferId) { setConfirmingExpireRowId(transferId); }

void HomeViewModel::cancelExpire() { setConfirmingExpireRowId(QString()); }

void HomeViewModel::confirmExpire() {
  // The id is read before clearing, since clearing the property empties the member; the card
  // closes even without a model.
  const QString id = confirmingExpireRowId_;
  setConfirmingExpireRowId(QString());
  // Not tied to the screen: the expiry goes on after the screen is left.
  if (model_ && !id.isEmpty()) model_->expireTransfer(id);
}

void HomeViewModel::handleDroppedURLs(const QList<QUrl>& urls) {
  if (!model_) return;
  // Local files only, whoever delivered the list.
  std::vector<std::filesystem::path> paths;
  // Non-local URLs are dropped silently, and a list of only those leaves the screen unchanged.
  for (const QUrl& url : urls)
    if (url.isLocalFile()) paths.emplace_back(url.toLocalFile().toStdString());
  if (paths.empty()) return;
  if (auto* transfers = model_->transferModel()) transfers->stage(std::move(paths), TransferStageSource::panel);
  model_->setScreen(panel::PanelScreen::transferStaged);
}

QVariantMap HomeViewModel::toastPlacement(const QVariantList& anchors, double overlayWidth, double overlayHeight,
                                          double toastWidth, double toastHeight) const {
  std::vector<CopyButtonAnchor> list;
  for (const QVariant& entry : anchors) {
    const QVariantMap a = entry.toMap();
    // Missing keys read as 0, so an anchor without a size is an empty rectangle at its position.
    list.push_back({a.value("id").toString(), QRectF(a.value("x").toDouble(), a.value("y").toDouble(),
                                                     a.value("width").toDouble(), a.value("height").toDouble())});
  }
  const auto origin =
      toastOrigin(copiedRowId(), list, QSizeF(overlayWidth, overlayHeight), QSizeF(toastWidth, toastHeight));
  // x and y are given as 0 even when the toast is hidden.
  if (!origin) return {{"visible", false}, {"x", 0.0}, {"y", 0.0}};
  return {{"visible", true}, {"x", origin->x()}, {"y", origin->y()}};
}

QString HomeViewModel::bannerAccessibleName(const QString& version) const {
  return QStringLiteral("Update available, version ") + version + QStringLiteral(". Install update.");
}

}  // namespace orvane::app::home
