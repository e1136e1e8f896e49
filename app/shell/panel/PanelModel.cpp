#include "app/shell/panel/PanelModel.h"

#include <QUrlQuery>

#include "app/shell/panel/PanelRules.h"
#include "app/state/AppClock.h"

namespace orvane::app::panel {

PanelModel::PanelModel(PreviewState preview, Actions actions, std::shared_ptr<AppClock> clock,
                       desktop::BrowserOpener browser, QObject* parent)
    : QObject(parent),
      preview_(std::move(preview)),
      actions_(std::move(actions)),
      clock_(std::move(clock)),
      browser_(std::move(browser)) {
  lastSignedIn_ = signedIn();
  connect(this, &PanelModel::stateChanged, this, &PanelModel::recompute);
  connect(this, &PanelModel::screenChanged, this, &PanelModel::recompute);
  shownView_ = QString::fromStdString(rootViewName(signedIn(), needsTermsAcceptance(), screen_, draftState()));
}

PanelModel::~PanelModel() = default;

bool PanelModel::isPreview() const { return true; }
bool PanelModel::signedIn() const { return preview_.signedIn; }
bool PanelModel::needsTermsAcceptance() const { return preview_.needsTermsAcceptance; }
std::optional<std::string> PanelModel::pausedMessage() const { return preview_.pausedMessage; }
bool PanelModel::isPaused() const { return preview_.isPaused; }
bool PanelModel::canTogglePause() const { return preview_.canTogglePause; }
std::optional<std::chrono::system_clock::time_point> PanelModel::lastSyncedAt() const {
  return preview_.lastSyncedAt;
}
std::string PanelModel::webBaseURLString() const { return preview_.webBaseURL; }
std::string PanelModel::environmentHost() const { return preview_.environmentHost; }
std::vector<PanelModel::SyncedQuivelRow> PanelModel::syncedQuivels() const { return preview_.syncedQuivels; }
std::vector<PanelModel::QuivelRow> PanelModel::quivelRows() const { return preview_.quivelRows; }
std::optional<std::string> PanelModel::draftState() const { return preview_.draftState; }

void PanelModel::setPreview(PreviewState preview) {
  preview_ = std::move(preview);
  emit stateChanged();
}

void PanelModel::setScreen(PanelScreen screen) {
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
  if (nowSignedIn != lastSignedIn_) {
    lastSignedIn_ = nowSignedIn;
    // A new session starts on the home screen.
    if (nowSignedIn) setScreen(PanelScreen::home);
    emit signedInChanged();
  }
  const QString view = QString::fromStdString(rootViewName(nowSignedIn, needsTermsAcceptance(), screen_, draftState()));
  if (view == shownView_) return;
  shownView_ = view;
  emit shownViewChanged();
}

void PanelModel::signIn() {
  if (actions_.signIn) actions_.signIn();
}

void PanelModel::acceptTerms() {}

std::string PanelModel::termsOfServiceURL(const std::string& webBaseURL) {
  QUrl url(QString::fromStdString(webBaseURL), QUrl::StrictMode);
  if (!url.isValid()) return webBaseURL;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("legal"), QStringLiteral("terms"));
  url.setQuery(query);
  return url.toString(QUrl::FullyEncoded).toStdString();
}

void PanelModel::openTermsOfService() {
  browser_.open(QUrl(QString::fromStdString(termsOfServiceURL(webBaseURLString()))));
}

void PanelModel::openWebBase() { browser_.open(webBaseURL()); }

void PanelModel::openOrvaneFolder() {}
void PanelModel::syncNow() {}
void PanelModel::retrySync() {}
void PanelModel::pauseSync() {}
void PanelModel::resumeSync() {}
void PanelModel::refreshQuivelsAndTargets() {}

void PanelModel::confirmSignOut() { setScreen(PanelScreen::home); }

void PanelModel::panelDidOpen() {}

}  // namespace orvane::app::panel
