/*
 * Error screen: errorScreenMessage builds the message from the model's error and draft, both given
 * as none without a model. Try Again is enabled while a model exists and nothing is uploading, and
 * confirmingDiscard is the screen's own card state.
 */
#include "app/screens/transfer/TransferErrorViewModel.h"

#include "app/screens/transfer/TransferScreenTexts.h"
#include "app/transfer/TransferModel.h"

namespace orvane::app::transfer_screens {

TransferErrorViewModel::TransferErrorViewModel(QObject* parent) : TransferViewModelBase(parent) {}

QString TransferErrorViewModel::message() const {
  if (!model()) return QString::fromStdString(errorScreenMessage(std::nullopt, std::nullopt));
  return QString::fromStdString(errorScreenMessage(model()->errorMessage(), model()->draft()));
}

bool TransferErrorViewModel::tryAgainEnabled() const { return model() && !model()->uploading(); }

void TransferErrorViewModel::tryAgain() {
  // The enabled state is checked again here, so a call from a button drawn before an upload began
  // does nothing.
  if (tryAgainEnabled()) model()->retry();
}

void TransferErrorViewModel::askDiscard() { setConfirmingDiscard(true); }
void TransferErrorViewModel::cancelDiscard() { setConfirmingDiscard(false); }

void TransferErrorViewModel::confirmDiscard() {
  // The card closes before the discard starts.
  setConfirmingDiscard(false);
  startDiscard();
}

void TransferErrorViewModel::setConfirmingDiscard(bool value) {
  if (confirmingDiscard_ == value) return;
  confirmingDiscard_ = value;
  emit confirmingDiscardChanged();
}

}  // namespace orvane::app::transfer_screens
