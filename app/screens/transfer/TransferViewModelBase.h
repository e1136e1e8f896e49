#pragma once

// What every Transfer screen's view model holds: the face of the Transfer model it shows, set by
// its QML (or a test), and the notification that anything it derives may have changed.

#include <QObject>
#include <QPointer>

#include "app/screens/transfer/TransferFace.h"

namespace orvane::app::transfer_screens {

class TransferViewModelBase : public QObject {
  Q_OBJECT
  Q_PROPERTY(TransferFace* transfer READ transfer WRITE setTransfer NOTIFY transferChanged)

 public:
  using QObject::QObject;

  TransferFace* transfer() const { return transfer_; }
  void setTransfer(TransferFace* face);

 signals:
  void transferChanged();
  // Any derived value may have changed.
  void changed();
  // The draft was discarded and is gone: the screen goes home.
  void discarded();

 protected:
  // Null until the face is set.
  TransferModel* model() const { return transfer_ ? &transfer_->model() : nullptr; }
  // Discards the draft; discarded() follows once its row is gone, before the model lets go of the
  // draft (whose empty state would replace this screen), never after a failed delete or once this
  // view model is gone.
  void startDiscard();

 private:
  QPointer<TransferFace> transfer_;
  QMetaObject::Connection connections_[12];
  QMetaObject::Connection discardedConnection_;
  // This screen asked for the discard under way.
  bool discarding_ = false;
};

}  // namespace orvane::app::transfer_screens
