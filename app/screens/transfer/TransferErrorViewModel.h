#pragma once

// The error screen's decisions: the message, Try Again's state, the discard card and where its
// confirm goes.

#include <QtQml/qqmlregistration.h>

#include "app/screens/transfer/TransferViewModelBase.h"

namespace orvane::app::transfer_screens {

class TransferErrorViewModel : public TransferViewModelBase {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool tryAgainEnabled READ tryAgainEnabled NOTIFY changed)
  Q_PROPERTY(bool confirmingDiscard READ confirmingDiscard NOTIFY confirmingDiscardChanged)

 public:
  explicit TransferErrorViewModel(QObject* parent = nullptr);

  QString message() const;
  bool tryAgainEnabled() const;
  bool confirmingDiscard() const { return confirmingDiscard_; }

  Q_INVOKABLE void tryAgain();
  Q_INVOKABLE void askDiscard();
  Q_INVOKABLE void cancelDiscard();
  // Discards the draft: discarded() says when it is gone; a draft whose delete failed stays.
  Q_INVOKABLE void confirmDiscard();

 signals:
  void confirmingDiscardChanged();

 private:
  void setConfirmingDiscard(bool value);
  bool confirmingDiscard_ = false;
};

}  // namespace orvane::app::transfer_screens
