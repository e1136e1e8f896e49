#include "app/screens/transfer/TransferUploadingViewModel.h"

#include "app/screens/transfer/TransferScreenTexts.h"
#include "app/transfer/TransferModel.h"

namespace orvane::app::transfer_screens {

TransferUploadingViewModel::TransferUploadingViewModel(QObject* parent) : TransferViewModelBase(parent) {
  // The counter follows each row's upload.
  connect(this, &TransferViewModelBase::transferChanged, this, [this] {
    if (transfer()) connect(&transfer()->model(), &TransferModel::itemUpdated, this, &TransferViewModelBase::changed);
  });
}

QString TransferUploadingViewModel::title() const {
  return QString::fromStdString(uploadingTitle(model() ? model()->items().size() : 0));
}

QString TransferUploadingViewModel::summary() const {
  return QString::fromStdString(model() ? summaryText(model()->items().size(), model()->totalBytes()) : summaryText(0, 0));
}

QString TransferUploadingViewModel::counter() const {
  if (!model()) return QString::fromStdString(uploadCounter(0, 0));
  std::size_t uploaded = 0;
  for (const auto& item : model()->items())
    uploaded += itemMark(item, std::nullopt) == ItemMark::uploaded ? 1 : 0;
  return QString::fromStdString(uploadCounter(uploaded, model()->items().size()));
}

bool TransferUploadingViewModel::zipWait() const {
  return model() && model()->draft() && draftStateFromRaw(model()->draft()->state) == DraftState::zipWait;
}

}  // namespace orvane::app::transfer_screens
