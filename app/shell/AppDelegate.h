#pragma once

// The program's delegate: builds the long-lived objects at launch in LaunchSequence's order and
// owns them for the run (the central state with its desktop seams filled, the update checks and the
// tray item), answers a reopen, and takes the URLs the desktop asks us to open. URLs that arrive
// before the launch finished wait for it.
//
// Main thread only. Needs a QApplication.

#include <QList>
#include <QObject>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/LaunchSequence.h"
#include "app/shell/OpenURLHandler.h"
#include "app/shell/RecoveryNotifier.h"
#include "app/shell/StatusItemController.h"
#include "app/shell/UpdaterController.h"
#include "app/state/AppState.h"
#include "kit/client/OrvaneEnvironment.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/Notifications.h"

namespace orvane::fileprovider::host {
class HostWatch;
class SystemDomainManagement;
}

namespace orvane::app {

class AppDelegate final : public QObject, private LaunchTarget {
  Q_OBJECT

 public:
  struct Config {
    OrvaneEnvironment environment = OrvaneEnvironment::releaseDefault();
    std::filesystem::path executable;       // this program
    std::filesystem::path installedBinDir;  // where installation puts it
    std::string updateFeedURL;
    std::string version;
    bool launchedAsLoginItem = false;
  };

  explicit AppDelegate(Config config, QObject* parent = nullptr);
  ~AppDelegate() override;

  void applicationDidFinishLaunching();
  // The user opened the running program again.
  void applicationShouldHandleReopen();
  void handleOpenURLs(const QList<QUrl>& urls);

  AppState* appState() { return appState_.get(); }
  StatusItemController* statusItemController() { return statusItem_.get(); }
  // Ends once the session was restored and the drafts resumed.
  const QFuture<void>& launchTask() const { return launchTask_; }

 private:
  void startCrashReporting() override;
  void applyAppearance() override;
  void createAppState() override;
  void startWatchdog() override;
  void createUpdater() override;
  void createStatusItem() override;
  void showPanelWhenReady(int attempts) override;
  void registerLoginItemIfNeeded() override;
  QFuture<void> restoreSession() override;
  QFuture<void> resumeDraftsAfterLaunch() override;
  void applyDesktopAppearance();

  const Config config_;
  desktop::BrowserOpener browser_;
  std::shared_ptr<desktop::NotificationCenter> notifications_;
  // Tells the user of files the file provider put in the recovery folder.
  std::unique_ptr<RecoveryNotifier> recoveryNotifier_;
  std::unique_ptr<desktop::AppearanceSource> appearance_;
  std::shared_ptr<fileprovider::host::SystemDomainManagement> domainManagement_;
  // Starts the file provider again when it exits while the application runs.
  std::unique_ptr<fileprovider::host::HostWatch> hostWatch_;
  std::unique_ptr<AppState> appState_;
  std::unique_ptr<UpdaterController> updater_;
  std::unique_ptr<StatusItemController> statusItem_;
  OpenURLHandler urls_;
  bool launched_ = false;
  QList<QUrl> waitingURLs_;
  QFuture<void> launchTask_;
};

}  // namespace orvane::app
