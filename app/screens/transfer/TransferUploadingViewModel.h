#pragma once

// The uploading screen's texts: title, summary, counter, and whether the archive wait shows.

#include <QtQml/qqmlregistration.h>

#include "app/screens/transfer/TransferViewModelBase.h"

namespace orvane::app::transfer_screens {

class TransferUploadingViewModel : public TransferViewModelBase {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(QString counter READ counter NOTIFY changed)
  Q_PROPERTY(bool zipWait READ zipWait NOTIFY changed)

 public:
  explicit TransferUploadingViewModel(QObject* parent = nullptr);

  QString title() const;
  QString summary() const;
  // Server items count as uploaded from the start.
  QString counter() const;
  bool zipWait() const;
};

}  // namespace orvane::app::transfer_screens
