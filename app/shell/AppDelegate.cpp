/*
 * Carries out the program's launch. applicationDidFinishLaunching hands this delegate to the
 * launch sequence, which calls the LaunchTarget steps. Together those steps set up crash
 * reporting, desktop appearance tracking, the central state with file provider domain management,
 * notifications and recovery watching, the file provider host watch, the updater and the tray
 * item. Later steps dereference what earlier ones built: the updater and the tray item need the
 * state, and the tray item needs the updater. URLs that arrive before launch are queued and
 * replayed once, and the destructor tears the owned objects down in a fixed order.
 */
#include "app/shell/AppDelegate.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QtConcurrent/QtConcurrentRun>

#include "app/shell/AppearanceSetting.h"
#include "app/shell/ConflictNotifier.h"
#include "app/shell/LoginItemRegistration.h"
#include "app/shell/NotificationResponses.h"
#include "app/shell/SystemPreferencesServices.h"
#include "app/state/AsyncSteps.h"
#include "app/state/HintSocketTable.h"
#include "app/state/SyncCoordinator.h"
#include "kit/client/CanvasDeepLink.h"
#include "kit/client/CrashReporterBootstrap.h"
#include "kit/client/KitInfo.h"
#include "platform/bundle/Bundle.h"
#include "platform/container/Container.h"
#include "platform/desktop/Alerts.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/DeviceName.h"
#include "platform/desktop/FileManagerReveal.h"
#include "platform/desktop/LoginItem.h"
#include "platform/desktop/UpdateWindows.h"
#include "platform/fileprovider/host/HostLauncher.h"
#include "platform/fileprovider/host/HostPlaces.h"
#include "platform/fileprovider/host/HostWatch.h"
#include "platform/fileprovider/host/SystemDomainManagement.h"
#include "platform/fileprovider/host/SystemFileProviderDomains.h"
#include "platform/log/Log.h"

namespace orvane::app {
namespace {

const log::Logger& launchLog() {
  // Built on first use and shared by every launch log line.
  static const log::Logger instance("app.orvane.desktop", "launch");
  return instance;
}

class DesktopFolderReveal final : public FolderReveal {
 public:
  void reveal(const std::filesystem::path& folder) override { reveal_->reveal(folder); }

 private:
  // Each reveal object takes the system file manager reveal when it is constructed.
  const std::shared_ptr<desktop::FileManagerReveal> reveal_ = desktop::FileManagerReveal::system();
};

}  // namespace

AppDelegate::AppDelegate(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)), urls_(browser_, desktop::Alerts::messageBox()) {}

AppDelegate::~AppDelegate() {
  // The host watch stops first; the tray item, which was built over the updater and the state,
  // goes before both of them.
  hostWatch_.reset();
  statusItem_.reset();
  updater_.reset();
  appState_.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
  launchTask_ = runLaunchSequence(*this, config_.launchedAsLoginItem);
  // The flag is set only after the launch sequence has been started, so URLs that arrive before it
  // wait in the queue.
  launched_ = true;
  // std::exchange empties the queue as it hands the URLs over, so each waiting URL is handled
  // once.
  if (!waitingURLs_.isEmpty()) handleOpenURLs(std::exchange(waitingURLs_, {}));
}

void AppDelegate::applicationShouldHandleReopen() {
  // A reopen before the tray item exists does nothing.
  if (statusItem_) statusItem_->showPanelWhenReady(launchPanelAttempts);
}

void AppDelegate::handleOpenURLs(const QList<QUrl>& urls) {
  if (!launched_) {
    waitingURLs_ += urls;
    return;
  }
  (void)urls_.handleOpenURLs(urls);
}

// ---- the launch steps ----

void AppDelegate::startCrashReporting() {
  CrashReporterBootstrap::start("app", config_.environment.crashReportEnvironmentName(), bundle::Bundle::main());
}

void AppDelegate::applyAppearance() {
  appearance_ = std::make_unique<desktop::PortalAppearance>(QDBusConnection::sessionBus());
  connect(appearance_.get(), &desktop::AppearanceSource::changed, this, [this] { applyDesktopAppearance(); });
}

void AppDelegate::applyDesktopAppearance() {
  // Returns until both the tray item and the state exist; createStatusItem calls it again once
  // they do, so the first paint happens there.
  if (!statusItem_ || !appState_) return;
  const auto setting =
      appearanceSettingFrom(appState_->places().standardDefaults.string(appearancePreferenceKey).value);
  // Without an appearance source the desktop reads as the default Appearance.
  const auto desktop = appearance_ ? appearance_->current() : desktop::Appearance{};
  // Example: a "light" setting on a dark desktop gives a light panel and a dark tray logo.
  const ShellDarkness dark = shellDarkness(setting, desktop.dark);
  statusItem_->palette().setDark(dark.panel);
  statusItem_->palette().setReduceTransparency(desktop.reduceTransparency);
  statusItem_->setDarkAppearance(dark.trayLogo);
}

void AppDelegate::createAppState() {
  // Without the group places the settings keep their defaults and no recovery notifier is made.
  auto places = fileprovider::host::HostPlaces::forAppGroup(OrvaneIdentifiers::appGroup);
  fileprovider::host::SystemDomainManagement::Settings settings;
  if (places) {
    settings.folder = places->fileProviderFolder;
    settings.socket = places->socketPath();
    settings.mountsRoot = places->mountsRoot();
  }
  // The file provider host program is expected beside this executable.
  settings.launchHost = fileprovider::host::spawnHostProgram(config_.executable.parent_path() / "orvane-fileprovider");
  domainManagement_ = std::make_shared<fileprovider::host::SystemDomainManagement>(settings);

  notifications_ = desktop::NotificationCenter::onBus(QDBusConnection::sessionBus());
  notifications_->setResponseHandler(
      [browser = browser_, clipboard = desktop::Clipboard::system()](const desktop::NotificationResponse& response) {
        handleNotificationResponse(response, browser, *clipboard);
      });
  if (places) {
    recoveryNotifier_ = std::make_unique<RecoveryNotifier>(fileprovider::host::RecoveryNotices(*places), notifications_);
    recoveryNotifier_->watch(places->fileProviderFolder.parent_path());
  }

  auto parts = AppStateParts::system(config_.environment,
                                     std::make_shared<fileprovider::host::SystemFileProviderDomains>(domainManagement_));
  // Each conflict notifier gets the service's web base and the same notification center.
  parts.makeConflictNotifier = [center = notifications_, web = config_.environment.webBaseURL()](
                                   std::shared_ptr<const SyncDatabase> database) -> std::shared_ptr<ConflictNotifying> {
    return std::make_shared<ConflictNotifier>(std::move(database), web, center);
  };
  appState_ = std::make_unique<AppState>(std::move(parts));
  AppState* state = appState_.get();
  // The table calls refreshQuivels through the raw state pointer, so it must not be used after
  // appState_ is reset.
  appState_->setHintSockets(std::make_shared<HintSocketTable>(
      config_.environment, appState_->tokenStore(), appState_->tokenRefresher(), appState_->sharedClock(),
      [state] { return state->refreshQuivels(); }));
  appState_->setFolderReveal(std::make_shared<DesktopFolderReveal>());
}

void AppDelegate::startWatchdog() {
  appState_->startWatchdog();
  auto places = fileprovider::host::HostPlaces::forAppGroup(OrvaneIdentifiers::appGroup);
  // A second call, or a run without group places, starts no host watch.
  if (!places || hostWatch_) return;
  hostWatch_ = std::make_unique<fileprovider::host::HostWatch>(fileprovider::host::HostWatch::Settings{
      places->socketPath(),
      [folder = places->fileProviderFolder, mounts = places->mountsRoot()] {
        // Each check asks again whether the domains are registered under the folder and mounts.
        return fileprovider::host::domainsRegistered(folder, mounts);
      },
      fileprovider::host::spawnHostProgram(config_.executable.parent_path() / "orvane-fileprovider")});
}

void AppDelegate::createUpdater() {
  // Needs the state's shared clock, so createAppState must run first.
  updater_ = std::make_unique<UpdaterController>(config_.updateFeedURL, config_.version, appState_->sharedClock(),
                                                 desktop::UpdateWindows::messageBoxes(browser_));
}

void AppDelegate::createStatusItem() {
  StatusItemController::Parts parts;
  parts.browser = browser_;
  parts.deviceName = desktop::currentDeviceName();
  parts.clipboard = desktop::Clipboard::system();
  parts.identifierLookup = [management = domainManagement_](const std::filesystem::path& path, auto completion) {
    management->getIdentifierForUserVisibleFile(
        path, [completion](std::optional<fileprovider::ItemIdentifier> item,
                           std::optional<fileprovider::DomainIdentifier> domain, std::exception_ptr error) {
          // Any error or missing part reaches the caller as an empty pair.
          if (error || !item || !domain) return completion(std::nullopt, std::nullopt);
          completion(*item, *domain);
        });
  };
  // A missing group container is logged and launch goes on without the signal container.
  try {
    if (auto container = container::groupContainerPath(OrvaneIdentifiers::appGroup)) parts.signalContainer = *container;
  } catch (const std::exception& error) {
    launchLog().error(std::string("orvane launch: no application-group container: ") + error.what());
  }
  parts.logo = menuBarIconImage();
  parts.applyAppearance = [this] { applyDesktopAppearance(); };
  // Only the installed program has an autostart entry to manage.
  std::error_code sameError;
  // The error_code form does not throw; on a failed comparison it returns false, so no login item
  // is set up, the same as when running from outside the install directory.
  if (std::filesystem::equivalent(config_.executable.parent_path(), config_.installedBinDir, sameError))
    parts.loginItem = desktop::LoginItem::autostart(config_.installedBinDir / config_.executable.filename());
  // Takes the state and the updater by reference, so both must already exist.
  statusItem_ = std::make_unique<StatusItemController>(*appState_, *updater_, std::move(parts));
  applyDesktopAppearance();
  statusItem_->panelModel().setPreferencesServices(systemPreferencesServices(
      {config_.executable, config_.installedBinDir, appState_->places().standardDefaults, notifications_,
       [this] { applyDesktopAppearance(); }}));

  StatusItemController* item = statusItem_.get();
  AppState* state = appState_.get();
  // The URL routes are: show the staged transfer, finish a sign-in, and look up a placeholder's
  // web link.
  urls_.setTargets({
      [item] { item->showStagedTransfer(); },
      [item](const QUrl& url) { (void)item->authCoordinator().finishFromURLRoute(url); },
      [state](const std::string& fileId, const std::string& quivelId) {
        // The link reaches the route as its string form, or as nullopt when the state has none.
        return thenOn(state->placeholderWebURL(fileId, quivelId), state, [](std::optional<url::URL> link) {
          return link ? std::optional<std::string>(link->string()) : std::nullopt;
        });
      },
  });
}

// Only valid after createStatusItem.
void AppDelegate::showPanelWhenReady(int attempts) { statusItem_->showPanelWhenReady(attempts); }

void AppDelegate::registerLoginItemIfNeeded() {
  // The flag and the autostart entry are files: written on the worker pool, the flag first.
  (void)QtConcurrent::run([standard = defaults::UserDefaults(appState_->places().standardDefaults.file()),
                           executable = config_.executable, installed = config_.installedBinDir] {
    auto loginItem = desktop::LoginItem::autostart(installed / executable.filename());
    app::registerLoginItemIfNeeded(standard, executable, installed, *loginItem);
  });
}

QFuture<void> AppDelegate::restoreSession() { return appState_->restoreSession(); }

QFuture<void> AppDelegate::resumeDraftsAfterLaunch() { return statusItem_->transferModel().resumeDraftsAfterLaunch(); }

}  // namespace orvane::app
