#include "app/screens/transfer/TransferViewModelBase.h"

#include "app/transfer/MainThreadContinuation.h"
#include "app/transfer/TransferModel.h"

namespace orvane::app::transfer_screens {

void TransferViewModelBase::setTransfer(TransferFace* face) {
  if (transfer_ == face) return;
  for (auto& connection : connections_) disconnect(connection);
  transfer_ = face;
  if (face) {
    using F = TransferFace;
    std::size_t next = 0;
    for (auto signal : {&F::draftChanged, &F::itemsChanged, &F::canCancelChanged, &F::canSendChanged,
                        &F::uploadingChanged, &F::shareURLChanged, &F::linkCopiedChanged, &F::errorMessageChanged,
                        &F::optionsUpgradeHintChanged, &F::unprotectedLinkWarningChanged, &F::targetChanged,
                        &F::passwordUnreadableChanged})
      connections_[next++] = connect(face, signal, this, &TransferViewModelBase::changed);
  }
  emit transferChanged();
  emit changed();
}

void TransferViewModelBase::startDiscard() {
  if (!model()) return;
  model()->discard() | onOwner(guardFor(this), [this](bool gone) {
    if (gone) emit discarded();
  });
}

}  // namespace orvane::app::transfer_screens
