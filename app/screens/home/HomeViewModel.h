#pragma once

// The home screen's own state and decisions. HomeView.qml makes one each time the screen is shown,
// so its view states (confirmingSignOut, copiedRowId, the row whose expiry waits for confirmation)
// start afresh with the screen and die with it.
//
// On getting its panel model it starts one reload of the recent Transfers and a 5-second tick on
// the model's clock that redraws the status line and the rows' ages. Going away cancels both, the
// reload (which then leaves the list as it was) and the copy toast's pending hide.
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <stop_token>

#include "app/screens/home/HomeStatus.h"
#include "app/shell/panel/CopyConfirmation.h"
#include "app/shell/panel/PanelModel.h"
#include "app/state/AppClock.h"

namespace orvane::app::home {

class HomeViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(orvane::app::panel::PanelModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool confirmingSignOut READ confirmingSignOut WRITE setConfirmingSignOut NOTIFY confirmingSignOutChanged)
  // The recent Transfer whose link was just copied, for 1.4 s after the latest copy.
  Q_PROPERTY(QString copiedRowId READ copiedRowId NOTIFY copiedRowIdChanged)
  Q_PROPERTY(QString confirmingExpireRowId READ confirmingExpireRowId NOTIFY confirmingExpireRowIdChanged)
  Q_PROPERTY(QString accountLabel READ accountLabel NOTIFY linesChanged)
  Q_PROPERTY(QString webDomain READ webDomain NOTIFY linesChanged)
  Q_PROPERTY(QString statusIndicator READ statusIndicator NOTIFY linesChanged)
  Q_PROPERTY(QString statusIndicatorColor READ statusIndicatorColor NOTIFY linesChanged)
  Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY linesChanged)
  Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY linesChanged)
  Q_PROPERTY(bool hasStatusCard READ hasStatusCard NOTIFY linesChanged)
  Q_PROPERTY(QString cardSymbol READ cardSymbol NOTIFY linesChanged)
  Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY linesChanged)
  Q_PROPERTY(QString cardMessage READ cardMessage NOTIFY linesChanged)
  Q_PROPERTY(QString cardButton READ cardButton NOTIFY linesChanged)

 public:
  static constexpr std::chrono::seconds tickInterval{5};

  explicit HomeViewModel(QObject* parent = nullptr);
  ~HomeViewModel() override;

  panel::PanelModel* model() const { return model_; }
  // Once: the screen's model. Starts the reload and the tick.
  void setModel(panel::PanelModel* model);

  bool confirmingSignOut() const { return confirmingSignOut_; }
  void setConfirmingSignOut(bool value);
  QString copiedRowId() const;
  QString confirmingExpireRowId() const { return confirmingExpireRowId_; }

  // The e-mail of the session, else "Orvane".
  QString accountLabel() const;
  // The web app's host, the title of the account menu's first item.
  QString webDomain() const;
  const StatusLine& line() const { return line_; }
  QString statusIndicator() const { return QString::fromStdString(line_.indicator); }
  QString statusIndicatorColor() const { return QString::fromStdString(line_.indicatorColor); }
  QString statusTitle() const { return QString::fromStdString(line_.title); }
  QString statusDetail() const { return QString::fromStdString(line_.detail); }
  bool hasStatusCard() const { return line_.card.has_value(); }
  QString cardSymbol() const { return line_.card ? QString::fromStdString(line_.card->symbol) : QString(); }
  QString cardTitle() const { return line_.card ? QString::fromStdString(line_.card->title) : QString(); }
  QString cardMessage() const { return line_.card ? QString::fromStdString(line_.card->message) : QString(); }
  QString cardButton() const { return line_.card ? QString::fromStdString(line_.card->button) : QString(); }

  // The paused card's button: Resume ends the user's pause, Retry starts sync again.
  Q_INVOKABLE void pressStatusCardButton();
  Q_INVOKABLE void openWeb();
  // A row's link button: the link goes on the clipboard and "Copied" shows by the button for 1.4 s.
  Q_INVOKABLE void copyLink(const QString& transferId);
  // A row's trash button, then the card's Cancel or Expire.
  Q_INVOKABLE void askToExpire(const QString& transferId);
  Q_INVOKABLE void cancelExpire();
  Q_INVOKABLE void confirmExpire();
  // The local files among urls, in order, staged into the draft; then the staged screen.
  Q_INVOKABLE void handleDroppedURLs(const QList<QUrl>& urls);
  // anchors: [{"id", "x", "y", "width", "height"}] in the overlay's coordinates. Answers
  // {"visible", "x", "y"} for the toast's top-left corner.
  Q_INVOKABLE QVariantMap toastPlacement(const QVariantList& anchors, double overlayWidth, double overlayHeight,
                                         double toastWidth, double toastHeight) const;
  // "Update available, version 2.1. Install update."
  Q_INVOKABLE QString bannerAccessibleName(const QString& version) const;

  // The running reload of the recent Transfers (tests).
  QFuture<void> reload() const { return reload_; }

 signals:
  void modelChanged();
  void confirmingSignOutChanged();
  void copiedRowIdChanged();
  void confirmingExpireRowIdChanged();
  void linesChanged();

 private:
  void recomputeLine();
  void tick();
  void setConfirmingExpireRowId(const QString& id);

  QPointer<panel::PanelModel> model_;
  std::stop_source stop_;  // the screen's work: requested when it goes
  QFuture<void> reload_;
  std::unique_ptr<AppTimer> tickTimer_;
  panel::CopyConfirmation* copyConfirmation_ = nullptr;  // made with the model: it needs its clock
  bool confirmingSignOut_ = false;
  QString confirmingExpireRowId_;
  StatusLine line_;
};

}  // namespace orvane::app::home
