#pragma once

// The preferences screen's state and decisions. The screen makes one with its panel model each time
// it is shown, so the sign-out card, the stop-syncing card and the notification status start afresh
// with it and go with it; the launch-at-login status and the appearance are read when it starts.
//
// It reads the panel model, its Transfer model and the desktop services the model carries
// (PreferencesServices); every change of those shows at once. The quivel rows' taps are decided
// when they happen, from the rows as they are then: a synced quivel asks first (the stop-syncing
// card), any other is turned on. Under a preview nothing acts but navigation and the cards.
//
// Log lines start "orvane prefs: ". Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "app/screens/preferences/PreferencesQuivelRows.h"
#include "app/screens/preferences/PreferencesRules.h"
#include "app/shell/panel/PanelModel.h"

namespace orvane::app::panel {

class PreferencesViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT

  Q_PROPERTY(orvane::app::panel::PanelModel* model READ model WRITE setModel NOTIFY modelChanged REQUIRED)
  Q_PROPERTY(bool confirmingSignOut READ confirmingSignOut WRITE setConfirmingSignOut NOTIFY confirmingSignOutChanged)
  Q_PROPERTY(QString accountLine READ accountLineText NOTIFY accountChanged)
  Q_PROPERTY(QString accountInitial READ accountInitialText NOTIFY accountChanged)
  Q_PROPERTY(QString appearanceLabel READ appearanceLabelText NOTIFY appearanceChanged)
  Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginStatusChanged)
  Q_PROPERTY(QString notificationStatusLabel READ notificationStatusLabelText NOTIFY notificationStatusChanged)
  Q_PROPERTY(bool offersNotificationSettings READ offersNotificationSettings NOTIFY notificationStatusChanged)
  Q_PROPERTY(bool showsTransfers READ showsTransfers NOTIFY targetsChanged)
  Q_PROPERTY(QString defaultTargetName READ defaultTargetName NOTIFY targetsChanged)
  Q_PROPERTY(QString versionLine READ versionLine NOTIFY modelChanged)
  Q_PROPERTY(orvane::app::panel::PreferencesQuivelRows* quivelRows READ quivelRows CONSTANT)
  Q_PROPERTY(QString confirmingUnsyncQuivelId READ confirmingUnsyncQuivelId NOTIFY unsyncCardChanged)
  Q_PROPERTY(bool showsUnsyncCard READ showsUnsyncCard NOTIFY unsyncCardChanged)
  Q_PROPERTY(QString unsyncCardTitle READ unsyncCardTitle NOTIFY unsyncCardChanged)
  Q_PROPERTY(QString unsyncCardMessage READ unsyncCardMessage NOTIFY unsyncCardChanged)

 public:
  // For QML: starts once the model is set and the component is complete.
  explicit PreferencesViewModel(QObject* parent = nullptr);
  // For C++: starts at once.
  explicit PreferencesViewModel(PanelModel* model, QObject* parent = nullptr);
  ~PreferencesViewModel() override;

  void classBegin() override {}
  void componentComplete() override;

  PanelModel* model() const { return model_; }
  void setModel(PanelModel* model);

  bool confirmingSignOut() const { return confirmingSignOut_; }
  void setConfirmingSignOut(bool confirming);
  std::string accountLine() const;
  QString accountLineText() const { return QString::fromStdString(accountLine()); }
  QString accountInitialText() const { return QString::fromStdString(accountInitial(accountLine())); }
  AppearanceSetting appearanceSetting() const { return appearance_; }
  QString appearanceLabelText() const { return QString::fromStdString(appearanceLabel(appearance_)); }
  desktop::LoginItemStatus launchAtLoginStatus() const { return launchStatus_; }
  bool launchAtLogin() const { return launchAtLoginIsOn(launchStatus_); }
  NotificationAuthorization notificationStatus() const { return notificationStatus_; }
  QString notificationStatusLabelText() const { return QString::fromStdString(notificationStatusLabel(notificationStatus_)); }
  // While notifications are refused, and only where a settings program can be started for them.
  bool offersNotificationSettings() const;
  bool showsTransfers() const;
  QString defaultTargetName() const;
  QString versionLine() const;
  PreferencesQuivelRows* quivelRows() const { return rows_.get(); }
  QString confirmingUnsyncQuivelId() const { return confirmingUnsyncQuivelId_; }
  bool showsUnsyncCard() const { return unsyncCardRow().has_value(); }
  QString unsyncCardTitle() const;
  QString unsyncCardMessage() const;

  Q_INVOKABLE void back();
  Q_INVOKABLE void openDiagnostics();
  Q_INVOKABLE void confirmSignOut();
  Q_INVOKABLE void cycleAppearance();
  Q_INVOKABLE void toggleLaunchAtLogin();
  Q_INVOKABLE void cycleDefaultTarget();
  Q_INVOKABLE void openNotificationSettings();
  // A quivel row's checkbox.
  Q_INVOKABLE void tapQuivel(const QString& id);
  Q_INVOKABLE void cancelUnsync();
  Q_INVOKABLE void confirmUnsync();

 signals:
  void modelChanged();
  void confirmingSignOutChanged();
  void accountChanged();
  void appearanceChanged();
  void launchAtLoginStatusChanged();
  void notificationStatusChanged();
  void targetsChanged();
  void unsyncCardChanged();

 private:
  void start();
  void readLaunchAtLoginStatus();
  void setNotificationStatus(NotificationAuthorization status);
  void setConfirmingUnsyncQuivelId(const QString& id);
  void modelStateChanged();
  std::optional<PanelModel::QuivelRow> unsyncCardRow() const;
  const PreferencesServices* services() const;
  QFuture<std::optional<std::string>> sizeLabel(const std::string& quivelId);

  QPointer<PanelModel> model_;
  std::unique_ptr<PreferencesQuivelRows> rows_;
  bool complete_ = false;
  bool started_ = false;
  bool confirmingSignOut_ = false;
  AppearanceSetting appearance_ = AppearanceSetting::system;
  desktop::LoginItemStatus launchStatus_ = desktop::LoginItemStatus::notFound;
  NotificationAuthorization notificationStatus_ = NotificationAuthorization::notDetermined;
  QString confirmingUnsyncQuivelId_;
};

}  // namespace orvane::app::panel
