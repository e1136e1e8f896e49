/*
 * Adapts one TransferModel for QML: each getter reads the model, each invokable forwards a
 * screen's call to it, and three list members mirror its collections as row models. Properties
 * that change together share one NOTIFY signal, so one emit makes QML re-read the whole group. The
 * constructor is private, so faces come only from of(), and QML_UNCREATABLE stops QML from making
 * its own. needsConfirmation is the only property QML may write.
 */
#pragma once

// The Transfer model as QML sees it: plain-typed properties with NOTIFY signals, the calls of
// the screens as invokables, and the items, recent Transfers and targets as list models. One face
// per model, made on first use and owned by it.

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "app/screens/transfer/TransferListModels.h"

namespace orvane::app {
class TransferModel;
}

namespace orvane::app::transfer_screens {

class TransferFace final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the face of the application's TransferModel")

  Q_PROPERTY(bool hasDraft READ hasDraft NOTIFY draftChanged)
  Q_PROPERTY(QString draftState READ draftState NOTIFY draftChanged)
  Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY draftChanged)
  Q_PROPERTY(QString password READ password NOTIFY draftChanged)
  Q_PROPERTY(int expireDays READ expireDays NOTIFY draftChanged)  // 0: none
  Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
  Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY itemsChanged)
  Q_PROPERTY(bool needsConfirmation READ needsConfirmation WRITE setNeedsConfirmation NOTIFY needsConfirmationChanged)
  Q_PROPERTY(bool canCancel READ canCancel NOTIFY canCancelChanged)
  Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
  Q_PROPERTY(bool uploading READ uploading NOTIFY uploadingChanged)
  Q_PROPERTY(double uploadedFraction READ uploadedFraction NOTIFY uploadedFractionChanged)
  Q_PROPERTY(QString currentItemId READ currentItemId NOTIFY currentItemIdChanged)
  Q_PROPERTY(QString shareURL READ shareURL NOTIFY shareURLChanged)
  Q_PROPERTY(bool linkCopied READ linkCopied NOTIFY linkCopiedChanged)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
  Q_PROPERTY(QString optionsUpgradeHint READ optionsUpgradeHint NOTIFY optionsUpgradeHintChanged)
  Q_PROPERTY(QString unprotectedLinkWarning READ unprotectedLinkWarning NOTIFY unprotectedLinkWarningChanged)
  Q_PROPERTY(bool passwordUnreadable READ passwordUnreadable NOTIFY passwordUnreadableChanged)
  Q_PROPERTY(QString targetName READ targetName NOTIFY targetChanged)
  Q_PROPERTY(bool planKnown READ planKnown NOTIFY targetChanged)
  Q_PROPERTY(bool planAllowsPassword READ planAllowsPassword NOTIFY targetChanged)
  Q_PROPERTY(bool planAllowsExpiration READ planAllowsExpiration NOTIFY targetChanged)
  Q_PROPERTY(TransferItemsList* items READ items CONSTANT)
  Q_PROPERTY(TransferRecentsList* recents READ recents CONSTANT)
  Q_PROPERTY(TransferTargetsList* targets READ targets CONSTANT)

 public:
  // The model's face, made as its child on first use.
  static TransferFace* of(TransferModel& model);

  // Neither a property nor an invokable, so only C++ reaches the model through it.
  TransferModel& model() const { return model_; }

  bool hasDraft() const;
  QString draftState() const;
  bool hasPassword() const;
  QString password() const;
  int expireDays() const;
  int itemCount() const;
  qint64 totalBytes() const;
  bool needsConfirmation() const;
  // The one setter QML can reach, through the WRITE of needsConfirmation.
  void setNeedsConfirmation(bool value);
  bool canCancel() const;
  bool canSend() const;
  bool uploading() const;
  double uploadedFraction() const;
  QString currentItemId() const;
  QString shareURL() const;
  bool linkCopied() const;
  QString errorMessage() const;
  QString optionsUpgradeHint() const;
  QString unprotectedLinkWarning() const;
  bool passwordUnreadable() const;
  QString targetName() const;
  bool planKnown() const;
  bool planAllowsPassword() const;
  bool planAllowsExpiration() const;
  // The list getters return addresses of members, so the pointers live exactly as long as the
  // face; hence CONSTANT on their properties.
  TransferItemsList* items() { return &items_; }
  TransferRecentsList* recents() { return &recents_; }
  TransferTargetsList* targets() { return &targets_; }

  Q_INVOKABLE void send();
  Q_INVOKABLE void startUpload();
  Q_INVOKABLE void retry();
  Q_INVOKABLE void cancelSending();
  // The model's discard; the draft leaves once its row is gone.
  Q_INVOKABLE void discard();
  Q_INVOKABLE void resetAfterDone();
  Q_INVOKABLE void removeItem(const QString& id);
  Q_INVOKABLE void stage(const QList<QUrl>& urls);
  Q_INVOKABLE void copyLink();
  Q_INVOKABLE void reloadTargets();

 signals:
  // One emit refreshes all five draft properties at once: hasDraft, draftState, hasPassword,
  // password and expireDays.
  void draftChanged();
  void itemsChanged();
  void needsConfirmationChanged();
  void canCancelChanged();
  void canSendChanged();
  void uploadingChanged();
  void uploadedFractionChanged();
  void currentItemIdChanged();
  void shareURLChanged();
  void linkCopiedChanged();
  void errorMessageChanged();
  void optionsUpgradeHintChanged();
  void unprotectedLinkWarningChanged();
  void passwordUnreadableChanged();
  // Shared by targetName and the three plan properties, which QML re-reads together.
  void targetChanged();

 private:
  // Private, so of() is the only way to get a face.
  explicit TransferFace(TransferModel& model);

  // A reference, so each face is bound to one model for its whole life.
  TransferModel& model_;
  // Each list takes the model in its constructor and keeps its own copy of rows, refreshed from
  // the model's signals.
  TransferItemsList items_;
  TransferRecentsList recents_;
  TransferTargetsList targets_;
};

}  // namespace orvane::app::transfer_screens
