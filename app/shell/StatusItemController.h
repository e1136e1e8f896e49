#pragma once

// The tray item and what hangs off it: it builds the browser sign-in, the Transfer model, the
// panel model, palette and controller, and owns them for the run. A left click toggles the panel;
// the context menu is rebuilt each time it opens, closing the panel first. The tooltip and the
// icon (its alpha and status dot painted in) follow the session, the primary sync status and the
// current Transfer. Transfers staged from the file manager reach the Transfer model's draft reload
// by three paths: the cross-process signal, a 3-second poll while signed in, and each change of
// the primary coordinator's last pull time.
//
// Where the panel goes: the tray icon's rectangle when the tray reports one (X11 trays; the panel
// waits until it looks laid out, retrying every 50 ms), else at once under the pointer of the click
// that opened it, else at the screen's top right (StatusNotifierItem trays report no geometry).
//
// Main thread only. The state and the updater are borrowed and must outlive the controller; the
// timers and the signal observer die with it.

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSystemTrayIcon>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/AppStateSignInHost.h"
#include "app/shell/AuthCoordinator.h"
#include "app/shell/StatusIconRenderer.h"
#include "app/shell/StatusItemRules.h"
#include "app/shell/UpdaterController.h"
#include "app/shell/panel/PanelController.h"
#include "app/shell/panel/PanelModel.h"
#include "app/shell/panel/PanelPalette.h"
#include "app/state/AppState.h"
#include "app/transfer/TransferModel.h"
#include "platform/desktop/BrowserOpener.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/LoginItem.h"
#include "platform/distributed/Observation.h"

namespace orvane::app {

// The tray logo (the panel's logo, 44 px square for sharp HiDPI trays); null when it does not load,
// and the tray then shows the theme's "cloud".
QImage menuBarIconImage();

class StatusItemController final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds finderDraftPoll{3};
  static constexpr std::chrono::milliseconds panelRetryDelay{50};
  static constexpr int launchPanelAttempts = 40;

  struct Parts {
    desktop::BrowserOpener browser;
    std::string deviceName;
    std::shared_ptr<desktop::Clipboard> clipboard;
    // The file provider's lookup of a path inside a mount (none: every path is a local file).
    TransferModel::IdentifierLookup identifierLookup;
    // The tray icon's rectangle on screen; empty when the tray gives none. Unset: the tray's own.
    std::function<QRect()> iconGeometry;
    // The screen's available area, for the fallback anchor. Unset: the primary screen's.
    std::function<QRect()> screenArea;
    // Where to watch for the staged-Transfer signal; none: not watched.
    std::optional<std::filesystem::path> signalContainer;
    // The tray logo; a null image keeps the theme's "cloud" icon.
    QImage logo;
    // Paints the application again after the stored appearance changed.
    std::function<void()> applyAppearance;
    // The autostart entry of the installed program; none in a build tree.
    std::shared_ptr<desktop::LoginItem> loginItem;
  };

  StatusItemController(AppState& state, UpdaterController& updater, Parts parts, QObject* parent = nullptr);
  ~StatusItemController() override;

  // Shows the panel under the tray icon once the icon looks laid out; see the header.
  void showPanelWhenReady(int attempts);

  // Actions (the menu's and the tray's).
  void togglePanel();
  void closePanelForMenu();
  void openPreferences();
  // Stages dropped files as a Transfer; false (nothing staged) when the drop is refused.
  bool performIconDrop(const QList<QUrl>& urls);
  bool acceptsIconDrop() const;
  void handleTransferStagedSignal();
  // Reads on a worker; ends once what it read was taken in.
  QFuture<void> checkForFinderDraft();
  // The URL route's "transfer-staged": the draft reloaded, and shown when it changed.
  void showStagedTransfer();

  std::vector<MenuEntry> contextMenuEntries() const;
  std::string syncStatusTooltip() const;
  // The anchor the panel would be placed by now.
  QRect panelAnchor() const;

  AuthCoordinator& authCoordinator() { return *auth_; }
  TransferModel& transferModel() { return *transferModel_; }
  panel::PanelModel& panelModel() { return *panelModel_; }
  panel::PanelPalette& palette() { return palette_; }
  panel::PanelController& panelController() { return *panelController_; }
  QSystemTrayIcon& trayIcon() { return tray_; }
  QMenu& menu() { return *menu_; }
  const StatusIconRenderer& iconRenderer() const { return *renderer_; }
  // Whether the tray's background is dark (the desktop's colour scheme): the logo is drawn light.
  void setDarkAppearance(bool dark);

 private:
  std::shared_ptr<SyncCoordinator> primary() const;
  void refreshPresentation();
  void rebuildMenu();
  void fillMenu(QMenu& menu, const std::vector<MenuEntry>& entries);
  void run(MenuAction action, const std::string& quivelId);
  void showStagedDraftIfReloaded();
  void schedulePoll();
  void watchLastSync();

  AppState& state_;
  UpdaterController& updater_;
  Parts parts_;
  AppStateSignInHost signInHost_;
  std::unique_ptr<AuthCoordinator> auth_;
  std::unique_ptr<TransferModel> transferModel_;
  panel::PanelPalette palette_;
  std::unique_ptr<panel::PanelModel> panelModel_;
  std::unique_ptr<panel::PanelController> panelController_;
  QSystemTrayIcon tray_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<StatusIconRenderer> renderer_;
  bool dark_ = false;
  std::optional<QPoint> clickPoint_;
  std::optional<std::chrono::system_clock::time_point> lastSyncedAt_;
  std::unique_ptr<AppTimer> poll_;
  std::unique_ptr<AppTimer> panelRetry_;
  std::optional<distributed::Observation> stagedSignal_;
};

}  // namespace orvane::app
