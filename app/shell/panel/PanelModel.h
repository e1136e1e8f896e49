#pragma once

// The one view model of the floating panel. It holds the panel's navigation (`screen`), the version
// an update check offers and the quivels whose sync toggle is running, and it presents the
// application state and its primary sync coordinator as ready-made values for the screens. The
// screens act only through it.
//
// Two sources: live (the application state) and preview (fixed values, for previews and
// screenshots). Acting operations do nothing under a preview, except those that only navigate or
// open a page.
//
// Notification: `screen`, `pendingQuivelToggleIds` and `updateAvailableVersion` notify only when
// their value changes; the computed members notify through `stateChanged` whenever the state they
// read may have changed, and `shownView` and `signedIn` notify only when they change.
//
// Lists reach QML as PanelListModels that follow the state row by row (recentActivity,
// conflictRows, syncedQuivels, quivelRows, recentTransfers); their age texts are those of the
// clock's time when the list last changed or refreshTimes() last ran.
//
// Main thread only. Work it starts on the state runs there and holds the model weakly; answers of
// work on the worker pool come back on the main thread.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFuture>
#include <variant>

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>
#include <stop_token>
#include <utility>

#include "app/shell/panel/PanelScreen.h"
#include "app/state/ActivityEntry.h"
#include "app/state/AppState.h"
#include "app/state/SyncStatus.h"
#include "kit/sync/ConflictRecord.h"
#include "kit/sync/SyncItem.h"
#include "platform/desktop/BrowserOpener.h"
#include "platform/desktop/LoginItem.h"

namespace orvane::app {
class AppClock;
class AppState;
class SyncCoordinator;
class TransferModel;
}

namespace orvane::app::panel {

class PanelListModel;
struct PreferencesServices;

class PanelModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the status item controller")

  Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
  Q_PROPERTY(bool needsTermsAcceptance READ needsTermsAcceptance NOTIFY stateChanged)
  Q_PROPERTY(orvane::app::panel::PanelScreens::Screen screen READ screen WRITE setScreen NOTIFY screenChanged)
  Q_PROPERTY(QString shownView READ shownView NOTIFY shownViewChanged)
  Q_PROPERTY(QUrl webBaseURL READ webBaseURL NOTIFY stateChanged)
  Q_PROPERTY(QString environmentHost READ environmentHostText NOTIFY stateChanged)
  Q_PROPERTY(bool isPaused READ isPaused NOTIFY stateChanged)
  Q_PROPERTY(bool canTogglePause READ canTogglePause NOTIFY stateChanged)
  Q_PROPERTY(QString updateAvailableVersion READ updateAvailableVersionText NOTIFY updateAvailableVersionChanged)
  Q_PROPERTY(bool isPreview READ isPreview CONSTANT)
  // {"signedIn", "email", "id"}; email and id are empty when signed out or unknown.
  Q_PROPERTY(QVariantMap session READ sessionValue NOTIFY stateChanged)
  // {"kind": "upToDate" | "paused" | "syncing" | "waitingForConnection", "message", "lastSyncedAt"}.
  Q_PROPERTY(QVariantMap status READ statusValue NOTIFY stateChanged)
  Q_PROPERTY(QString pausedMessage READ pausedMessageText NOTIFY stateChanged)
  Q_PROPERTY(QDateTime lastSyncedAt READ lastSyncedAtValue NOTIFY stateChanged)
  // "Not yet synced", "Updated just now" or "Updated 5 min. ago", against the clock's time.
  Q_PROPERTY(QString updatedLabel READ updatedLabelText NOTIFY stateChanged)
  Q_PROPERTY(QStringList pendingQuivelToggleIds READ pendingQuivelToggleIdList NOTIFY pendingQuivelToggleIdsChanged)
  // Roles: text, at, direction ("fromWeb" | "toOrvane"), age. Keyed by position.
  Q_PROPERTY(orvane::app::panel::PanelListModel* recentActivity READ recentActivityList CONSTANT)
  // Roles: itemId, domainId, finderName, title. Keyed by position.
  Q_PROPERTY(orvane::app::panel::PanelListModel* conflictRows READ conflictRowList CONSTANT)
  Q_PROPERTY(int conflictCount READ conflictCount NOTIFY conflictRowsChanged)
  // Roles: quivelId, name.
  Q_PROPERTY(orvane::app::panel::PanelListModel* syncedQuivels READ syncedQuivelList CONSTANT)
  // Roles: quivelId, name, synced, pending.
  Q_PROPERTY(orvane::app::panel::PanelListModel* quivelRows READ quivelRowList CONSTANT)
  // The Transfer model's recent Transfers. Roles: transferId, itemCount ("3 items"), detail (downloads and age), quivelId.
  Q_PROPERTY(orvane::app::panel::PanelListModel* recentTransfers READ recentTransferList CONSTANT)
  Q_PROPERTY(bool hasLoginItem READ hasLoginItem CONSTANT)

 public:
  struct SyncedQuivelRow {
    std::string id;
    std::string name;
    bool operator==(const SyncedQuivelRow&) const = default;
  };
  struct QuivelRow {
    std::string id;
    std::string name;
    bool synced = false;
    bool operator==(const QuivelRow&) const = default;
  };

  using ConflictRow = std::pair<ConflictRecord, SyncItem>;

  // Fixed values of a preview.
  struct PreviewState {
    bool signedIn = false;
    std::string email;                  // of the session, when signed in
    std::optional<std::string> userId;  // of the session, when signed in
    std::optional<SyncStatus> status;   // wins over pausedMessage; else up to date without a date
    std::optional<std::string> pausedMessage;  // the status is paused with this message
    bool isPaused = false;
    bool canTogglePause = false;
    std::string quivelName;
    std::string webBaseURL = "https://example.invalid/";
    std::optional<std::string> domainId;
    std::string environmentHost;
    std::optional<std::chrono::system_clock::time_point> lastSyncedAt;
    std::vector<SyncedQuivelRow> syncedQuivels;
    std::vector<QuivelRow> quivelRows;
    bool needsTermsAcceptance = false;
    std::optional<std::string> draftState;  // the Transfer draft's state text; none without a draft
    ActivityList recentActivity;
    std::vector<ConflictRow> conflictRows;
  };

  // The application state and a way to its most urgent sync coordinator (none without one).
  struct Live {
    AppState* state = nullptr;
    std::function<std::shared_ptr<SyncCoordinator>()> primaryCoordinator;
  };
  // The live source the application builds: the primary coordinator over the state's own order.
  static Live live(AppState& state);

  // The quivels the user chose for sync; none when never chosen (then every quivel is chosen).
  using CheckedIdsProvider = std::function<std::optional<std::vector<std::string>>()>;
  // The application-group suite's choice, read at every call.
  static CheckedIdsProvider storedCheckedIds();

  struct Actions {
    std::function<void()> signIn;
    std::function<void()> checkForUpdates;
    // Paints the application again after the stored appearance changed; none: nothing to repaint.
    std::function<void()> applyAppearance;
    // The shell's autostart entry; none where there is no installed program to start.
    std::shared_ptr<desktop::LoginItem> loginItem;
    // Replaces the clipboard's content with plain text.
    std::function<void(const std::string&)> copyText;
  };

  // The state and the Transfer model are borrowed and must outlive the model; a preview may go
  // without a Transfer model.
  PanelModel(std::variant<Live, PreviewState> source, Actions actions, TransferModel* transferModel,
             std::shared_ptr<AppClock> clock, desktop::BrowserOpener browser,
             CheckedIdsProvider checkedIds = storedCheckedIds(), QObject* parent = nullptr);
  ~PanelModel() override;

  // Reads.
  bool isPreview() const;
  bool signedIn() const;
  bool needsTermsAcceptance() const;
  std::optional<std::string> pausedMessage() const;
  bool isPaused() const;
  bool canTogglePause() const;
  std::optional<std::chrono::system_clock::time_point> lastSyncedAt() const;
  std::string webBaseURLString() const;
  QUrl webBaseURL() const { return QUrl(QString::fromStdString(webBaseURLString())); }
  std::string environmentHost() const;
  QString environmentHostText() const { return QString::fromStdString(environmentHost()); }
  std::vector<SyncedQuivelRow> syncedQuivels() const;
  std::vector<QuivelRow> quivelRows() const;
  std::optional<std::string> draftState() const;
  QString shownView() const { return shownView_; }
  Session session() const;
  // Live: the primary coordinator's, up to date without a date when there is none.
  SyncStatus status() const;
  // Live: the merged feed of the synced quivels (at most five, newest first); preview: whole.
  ActivityList recentActivity() const;
  // Live: the primary coordinator's unresolved conflicts as last read (the read runs on the worker
  // pool whenever the state may have changed); preview: the preview's.
  std::vector<ConflictRow> conflictRows() const;
  int conflictCount() const { return int(conflictRows().size()); }
  TransferModel* transferModel() const;

  // QML faces of the reads.
  QVariantMap sessionValue() const;
  QVariantMap statusValue() const;
  QString pausedMessageText() const { return QString::fromStdString(pausedMessage().value_or(std::string())); }
  QDateTime lastSyncedAtValue() const;
  QString updatedLabelText() const;
  QStringList pendingQuivelToggleIdList() const;
  PanelListModel* recentActivityList() const { return recentActivity_; }
  PanelListModel* conflictRowList() const { return conflictRowList_; }
  PanelListModel* syncedQuivelList() const { return syncedQuivelList_; }
  PanelListModel* quivelRowList() const { return quivelRowList_; }
  PanelListModel* recentTransferList() const { return recentTransferList_; }
  bool hasLoginItem() const { return actions_.loginItem != nullptr; }

  // Observed fields.
  PanelScreen screen() const { return screen_; }
  void setScreen(PanelScreen screen);
  const QSet<QString>& pendingQuivelToggleIds() const { return pendingToggleIds_; }
  void setPendingQuivelToggleIds(const QSet<QString>& ids);
  const std::optional<std::string>& updateAvailableVersion() const { return updateAvailableVersion_; }
  void setUpdateAvailableVersion(const std::optional<std::string>& version);
  QString updateAvailableVersionText() const {
    return QString::fromStdString(updateAvailableVersion_.value_or(std::string()));
  }

  // Replaces a preview's values (previews and tests); a live model ignores it.
  void setPreview(PreviewState preview);

  // Operations. Under a preview only navigation and opening pages act.
  // Runs operation unless a toggle of the same quivel is running; the quivel is pending until the
  // operation's future finishes.
  void toggleQuivelGuarded(const std::string& id, std::function<QFuture<void>()> operation);
  // Turns the quivel's sync off when it is chosen now, on when it is not.
  void toggleQuivel(const std::string& id);
  void stopSyncing(const std::string& quivelId);
  Q_INVOKABLE void toggleQuivel(const QString& id) { toggleQuivel(id.toStdString()); }
  Q_INVOKABLE void stopSyncing(const QString& quivelId) { stopSyncing(quivelId.toStdString()); }
  void toggleQuivel(const char* id) { toggleQuivel(std::string(id)); }
  void stopSyncing(const char* quivelId) { stopSyncing(std::string(quivelId)); }
  // Whether the quivel is chosen for sync now (every quivel when no choice is stored). Live only.
  bool isQuivelChosen(const std::string& id) const;
  // Answers through materializedSizeLabelLoaded; an empty label when there is none.
  Q_INVOKABLE void loadMaterializedSizeLabel(const QString& quivelId);
  // The "Review in web" of the conflict card at that position: its review page, else the web base.
  Q_INVOKABLE void reviewConflict(int position);
  // The recent Transfer with that id: its link on the clipboard / its link ended on the service
  // (the row leaves the list once the service accepted). An unknown id does nothing.
  Q_INVOKABLE void copyTransferLink(const QString& transferId);
  Q_INVOKABLE void expireTransfer(const QString& transferId);
  // Reloads the recent Transfers; a stop request before the answers are in leaves the list as it is.
  QFuture<void> refreshRecentTransfers(std::stop_token cancel = {});
  // Recomputes the age texts of the lists against the clock's time.
  Q_INVOKABLE void refreshTimes();
  // Plain text on the clipboard, replacing what it held.
  void copyText(const std::string& text);
  // Paints the application again after the preferences stored a new appearance.
  Q_INVOKABLE void applyAppearance();
  // The login item's status now; notRegistered without one.
  desktop::LoginItemStatus launchAtLoginStatus() const;
  // Registers the login item when on is false, unregisters it when true; a failure is logged
  // ("orvane prefs: launch-at-login toggle failed: ..."). Returns the status read afterwards.
  desktop::LoginItemStatus toggleLaunchAtLogin(bool on);
  Q_INVOKABLE bool launchAtLogin() const { return launchAtLoginStatus() == desktop::LoginItemStatus::enabled; }
  Q_INVOKABLE bool toggleLaunchAtLoginSwitch(bool on) {
    return toggleLaunchAtLogin(on) == desktop::LoginItemStatus::enabled;
  }
  Q_INVOKABLE void signIn();
  // The home screen's update banner: asks the updater to check now.
  Q_INVOKABLE void checkForUpdates();
  Q_INVOKABLE void acceptTerms();
  Q_INVOKABLE void openTermsOfService();
  Q_INVOKABLE void openWebBase();
  // A page named by the service (a Transfer's link, its manage page): http and https only.
  Q_INVOKABLE bool openWebPage(const QString& address);
  Q_INVOKABLE void openOrvaneFolder();
  Q_INVOKABLE void syncNow();
  Q_INVOKABLE void retrySync();
  Q_INVOKABLE void pauseSync();
  Q_INVOKABLE void resumeSync();
  Q_INVOKABLE void refreshQuivelsAndTargets();
  // The sign-out card's Sign Out: back to home, then sign out (live only).
  Q_INVOKABLE void confirmSignOut();
  // Back on the diagnostics and preferences screens.
  Q_INVOKABLE void goHome() { setScreen(PanelScreen::home); }
  Q_INVOKABLE void panelDidOpen();
  // The web page where the primary quivel's conflict on itemId is reviewed; none under a preview,
  // without a coordinator, a username for the domain or a workspace above the item. The mirror
  // reads run off the main thread; the future finishes on the main thread.
  QFuture<std::optional<std::string>> conflictReviewURL(const std::string& itemId, const std::string& domainId);
  // The space the quivel's folder takes, as "1.2 MB"; none under a preview or when unmeasured.
  QFuture<std::optional<std::string>> materializedSizeLabel(const std::string& quivelId);
  // A byte count as the size label shows it (decimal units).
  static std::string byteCountLabel(std::int64_t bytes);

  // The Terms of Service page for a web base URL: its query replaced by "legal=terms".
  static std::string termsOfServiceURL(const std::string& webBaseURL);

  const std::shared_ptr<AppClock>& clock() const { return clock_; }
  const desktop::BrowserOpener& browser() const { return browser_; }

  // ---- What the preferences screen reaches through the model (PanelModelPreferences.cpp) ----
  // The live state; none under a preview.
  AppState* liveState() const;
  // The Transfer model given at construction; none when a preview went without.
  TransferModel* transfers() const;
  // The session's e-mail: live, the signed-in session's; none when signed out or under a preview.
  std::optional<std::string> sessionEmail() const;
  // The desktop services of the preferences, set once by the application; none until then.
  void setPreferencesServices(std::shared_ptr<const PreferencesServices> services);
  const std::shared_ptr<const PreferencesServices>& preferencesServices() const { return preferencesServices_; }

 signals:
  void stateChanged();
  void signedInChanged();
  void screenChanged();
  void shownViewChanged();
  void pendingQuivelToggleIdsChanged();
  void updateAvailableVersionChanged();
  void conflictRowsChanged();
  void materializedSizeLabelLoaded(const QString& quivelId, const QString& label);

 private:
  void recompute();
  const Live* liveSource() const { return std::get_if<Live>(&source_); }
  std::shared_ptr<SyncCoordinator> primary() const;
  std::vector<std::string> chosenIds() const;
  void refreshLists();
  void refreshQuivelRows();
  void refreshTransferRows();
  void reloadConflicts();
  void setConflictRows(std::vector<ConflictRow> rows);

  std::variant<Live, PreviewState> source_;
  Actions actions_;
  QPointer<TransferModel> transferModel_;
  std::shared_ptr<AppClock> clock_;
  desktop::BrowserOpener browser_;
  CheckedIdsProvider checkedIds_;

  PanelScreen screen_ = PanelScreen::home;
  QSet<QString> pendingToggleIds_;
  std::optional<std::string> updateAvailableVersion_;
  bool lastSignedIn_ = false;
  QString shownView_;
  std::vector<ConflictRow> liveConflicts_;
  bool conflictsLoading_ = false;
  bool conflictsDirty_ = false;
  PanelListModel* recentActivity_;
  PanelListModel* conflictRowList_;
  PanelListModel* syncedQuivelList_;
  PanelListModel* quivelRowList_;
  PanelListModel* recentTransferList_;
  std::shared_ptr<const PreferencesServices> preferencesServices_;
};

}  // namespace orvane::app::panel
