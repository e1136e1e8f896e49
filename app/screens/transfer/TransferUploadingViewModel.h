#pragma once

// The uploading screen's texts: title, summary, counter, and whether the archive wait shows.

#include <QtQml/qqmlregistration.h>
#include <vector>

#include "app/screens/transfer/TransferViewModelBase.h"

namespace orvane::app::transfer_screens {

class TransferUploadingViewModel : public TransferViewModelBase {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(QString counter READ counter NOTIFY counterChanged)
  Q_PROPERTY(bool zipWait READ zipWait NOTIFY changed)

 public:
  explicit TransferUploadingViewModel(QObject* parent = nullptr);

  QString title() const;
  QString summary() const;
  // Server items count as uploaded from the start.
  QString counter() const;
  bool zipWait() const;

 signals:
  void counterChanged();

 private:
  // Counted once per list and kept by each row's update, so that a run of many items costs one
  // step per item.
  void recount();
  void rowUpdated(int index);

  std::vector<bool> uploadedRows_;
  std::size_t uploaded_ = 0;
  QMetaObject::Connection rowConnection_;
};

}  // namespace orvane::app::transfer_screens
