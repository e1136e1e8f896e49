/*
 * Keeps the uploading screen's texts and a running count of uploaded items. Each changed()
 * rebuilds a per-row uploaded flag and the total from the model's items. After that, each
 * itemUpdated from the model adjusts only that row's flag and the count, and falls back to a full
 * recount when the index or the list size no longer matches. The row connection is remade whenever
 * the transfer face changes, so only the current model's row updates arrive.
 */
#include "app/screens/transfer/TransferUploadingViewModel.h"

#include "app/screens/transfer/TransferScreenTexts.h"
#include "app/transfer/TransferModel.h"

namespace orvane::app::transfer_screens {

TransferUploadingViewModel::TransferUploadingViewModel(QObject* parent) : TransferViewModelBase(parent) {
  connect(this, &TransferViewModelBase::changed, this, &TransferUploadingViewModel::recount);
  connect(this, &TransferViewModelBase::transferChanged, this, [this] {
    // The old model's connection is dropped first; without this, row indices from a previous
    // transfer would update this count.
    disconnect(rowConnection_);
    if (transfer())
      rowConnection_ = connect(&transfer()->model(), &TransferModel::itemUpdated, this,
                               &TransferUploadingViewModel::rowUpdated);
  });
}

void TransferUploadingViewModel::recount() {
  uploadedRows_.clear();
  uploaded_ = 0;
  if (model()) {
    for (const auto& item : model()->items()) {
      uploadedRows_.push_back(itemMark(item, std::nullopt) == ItemMark::uploaded);
      uploaded_ += uploadedRows_.back() ? 1 : 0;
    }
  }
  emit counterChanged();
}

void TransferUploadingViewModel::rowUpdated(int index) {
  const auto& items = model()->items();
  // A list whose size differs from the flags means items came or went without a recount yet; for
  // example, rows 0 to 2 counted while the model now has 4 items, so row 3 forces a full recount
  // instead of indexing past the vector.
  if (index < 0 || static_cast<std::size_t>(index) >= uploadedRows_.size() || uploadedRows_.size() != items.size())
    return recount();
  const bool now = itemMark(items[static_cast<std::size_t>(index)], std::nullopt) == ItemMark::uploaded;
  const auto row = static_cast<std::size_t>(index);
  // An update that leaves the row's uploaded state as it was changes nothing and emits nothing.
  if (uploadedRows_[row] == now) return;
  uploadedRows_[row] = now;
  // Example: 2 of 5 uploaded, row 4 turns uploaded, so uploaded_ becomes 3; a row that stops being
  // uploaded takes it back to 2.
  uploaded_ = now ? uploaded_ + 1 : uploaded_ - 1;
  emit counterChanged();
}

QString TransferUploadingViewModel::title() const {
  return QString::fromStdString(uploadingTitle(model() ? model()->items().size() : 0));
}

QString TransferUploadingViewModel::summary() const {
  return QString::fromStdString(model() ? summaryText(model()->items().size(), model()->totalBytes()) : summaryText(0, 0));
}

QString TransferUploadingViewModel::counter() const {
  // The total is the number of rows counted at the last recount, kept in step with the items by
  // rowUpdated's size check.
  return QString::fromStdString(uploadCounter(uploaded_, uploadedRows_.size()));
}

bool TransferUploadingViewModel::zipWait() const {
  // False without a model or without a draft, so the archive wait shows only for a draft in that
  // state.
  return model() && model()->draft() && draftStateFromRaw(model()->draft()->state) == DraftState::zipWait;
}

}  // namespace orvane::app::transfer_screens
