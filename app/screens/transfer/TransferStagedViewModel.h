#pragma once

// The staged screen's decisions: its texts, which regions show, what is enabled, the password
// toggle's view state, and where Back and the discard card go. Each screen makes its own, so its
// view state (the card, the password field) goes with the screen.

#include <QList>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <string>
#include <QtQml/qqmlregistration.h>

#include "app/screens/transfer/TransferViewModelBase.h"

namespace orvane::app::transfer_screens {

class TransferStagedViewModel : public TransferViewModelBase {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(bool confirmingDiscard READ confirmingDiscard NOTIFY viewStateChanged)
  Q_PROPERTY(bool showsEmptyZone READ showsEmptyZone NOTIFY changed)
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed)
  Q_PROPERTY(bool expiryEnabled READ expiryEnabled NOTIFY changed)
  Q_PROPERTY(QStringList hints READ hints NOTIFY changed)
  Q_PROPERTY(bool showsOfflineNote READ showsOfflineNote NOTIFY changed)
  Q_PROPERTY(bool createEnabled READ createEnabled NOTIFY changed)
  Q_PROPERTY(bool editable READ editable NOTIFY changed)
  Q_PROPERTY(bool showsSendTo READ showsSendTo NOTIFY changed)
  Q_PROPERTY(bool sendToEnabled READ sendToEnabled NOTIFY changed)
  Q_PROPERTY(QString sendToName READ sendToName NOTIFY changed)
  Q_PROPERTY(bool passwordAllowed READ passwordAllowed NOTIFY changed)
  Q_PROPERTY(bool passwordEnabled READ passwordEnabled NOTIFY viewStateChanged)
  Q_PROPERTY(QString passwordText READ passwordText NOTIFY viewStateChanged)
  Q_PROPERTY(bool passwordNeeded READ passwordNeeded NOTIFY changed)
  Q_PROPERTY(QString largeTransferMessage READ largeTransferMessage NOTIFY changed)

 public:
  explicit TransferStagedViewModel(QObject* parent = nullptr);

  bool confirmingDiscard() const { return confirmingDiscard_; }
  bool showsEmptyZone() const;
  QString summary() const;
  QString expiryText() const;
  bool expiryEnabled() const;
  QStringList hints() const;
  bool showsOfflineNote() const;
  bool createEnabled() const;
  // Editing, adding, removing and discarding are refused while a run starts or goes on.
  bool editable() const;
  bool showsSendTo() const;
  bool sendToEnabled() const;
  QString sendToName() const;
  bool passwordAllowed() const;
  // On while the user has it on, and whenever the draft has a password or needs it again.
  bool passwordEnabled() const;
  // Always the draft's password: the field shows exactly what would be sent.
  QString passwordText() const;
  // The stored password cannot be read: the field asks for it again.
  bool passwordNeeded() const;
  QString largeTransferMessage() const;

  // Region f, naming the web host.
  Q_INVOKABLE static QString linkNote(const QUrl& webBaseURL);

  // With items the card shows; else the empty draft is discarded (discarded() then says to go home).
  Q_INVOKABLE void back();
  // Discards the draft: discarded() says when it is gone; a draft whose delete failed stays.
  Q_INVOKABLE void confirmDiscard();
  Q_INVOKABLE void cancelDiscard();
  Q_INVOKABLE void pressExpiry();
  Q_INVOKABLE void pressSendTo();
  // The password row appears: the switch starts as the draft has it. Both then follow the draft,
  // a password read from the keyring after the row appeared included.
  Q_INVOKABLE void readPassword();
  Q_INVOKABLE void pressPasswordSwitch();
  // Gives the text the field keeps (at most 30 user-perceived characters), which is what the
  // draft now holds.
  Q_INVOKABLE QString editPassword(const QString& text);
  Q_INVOKABLE void create();
  Q_INVOKABLE void sendAnyway();
  Q_INVOKABLE void removeItem(const QString& id);
  Q_INVOKABLE void stage(const QList<QUrl>& urls);

 signals:
  void viewStateChanged();

 private:
  std::optional<std::string> draftPassword() const;
  void followDraft();

  bool confirmingDiscard_ = false;
  // The user's switch; the draft's password turns the switch on by itself.
  bool switchedOn_ = false;
  // The draft the switch belongs to: another draft starts with its own.
  std::optional<std::string> switchDraftId_;
};

}  // namespace orvane::app::transfer_screens
