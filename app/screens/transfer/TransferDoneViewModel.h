#pragma once

// The done screen's decisions: the link text, the warning or the copied line and hint, the
// confetti, the copy toast and its hiding 1.4 s after the last Copy, and Back.

#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "app/screens/transfer/TransferViewModelBase.h"
#include "app/shell/panel/CopyConfirmation.h"
#include "app/state/AppClock.h"

namespace orvane::app::transfer_screens {

class TransferDoneViewModel : public TransferViewModelBase {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(QString linkText READ linkText NOTIFY changed)
  Q_PROPERTY(bool hasLink READ hasLink NOTIFY changed)
  Q_PROPERTY(bool showsWarning READ showsWarning NOTIFY changed)
  Q_PROPERTY(QString warningText READ warningText NOTIFY changed)
  Q_PROPERTY(bool showsCopiedLine READ showsCopiedLine NOTIFY changed)
  Q_PROPERTY(QString hintText READ hintText NOTIFY changed)
  Q_PROPERTY(bool showsConfetti READ showsConfetti NOTIFY changed)
  Q_PROPERTY(bool showsToast READ showsToast NOTIFY showsToastChanged)

 public:
  explicit TransferDoneViewModel(QObject* parent = nullptr);
  // Tests give a manual clock.
  void setClock(std::shared_ptr<AppClock> clock);

  QString linkText() const;
  bool hasLink() const;
  bool showsWarning() const;
  QString warningText() const;
  // Only when the link went to the clipboard (the run's copy or Copy), and no warning shows.
  bool showsCopiedLine() const;
  // Empty when a warning shows.
  QString hintText() const;
  bool showsConfetti() const { return !showsWarning(); }
  bool showsToast() const { return copied_->shown(); }

  Q_INVOKABLE void copy();
  Q_INVOKABLE static QUrl manageURL(const QUrl& webBaseURL);
  // Deletes the finished draft (a failure is ignored) and resets; the screen then goes home.
  Q_INVOKABLE void back();

 signals:
  void showsToastChanged();

 private:
  std::unique_ptr<panel::CopyConfirmation> copied_;
};

}  // namespace orvane::app::transfer_screens
