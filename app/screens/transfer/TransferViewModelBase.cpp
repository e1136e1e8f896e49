/*
 * Binds a view model to one transfer face. setTransfer drops every connection to the previous
 * face, forwards the face's twelve change signals to changed(), and listens for the model's
 * draftDiscarded. startDiscard marks the discard as this screen's own. discarded() is then emitted
 * once, by whichever of the model's signal or the discard's completion first clears that mark.
 */
#include "app/screens/transfer/TransferViewModelBase.h"

#include <utility>

#include "app/transfer/MainThreadContinuation.h"
#include "app/transfer/TransferModel.h"

namespace orvane::app::transfer_screens {

void TransferViewModelBase::setTransfer(TransferFace* face) {
  if (transfer_ == face) return;
  for (auto& connection : connections_) disconnect(connection);
  disconnect(discardedConnection_);
  // A discard asked for on the previous face must not announce itself for the new one.
  discarding_ = false;
  transfer_ = face;
  if (face) {
    using F = TransferFace;
    std::size_t next = 0;
    // The list holds exactly as many signals as connections_ has slots (12); adding a signal means
    // growing that array too.
    for (auto signal : {&F::draftChanged, &F::itemsChanged, &F::canCancelChanged, &F::canSendChanged,
                        &F::uploadingChanged, &F::shareURLChanged, &F::linkCopiedChanged, &F::errorMessageChanged,
                        &F::optionsUpgradeHintChanged, &F::unprotectedLinkWarningChanged, &F::targetChanged,
                        &F::passwordUnreadableChanged})
      connections_[next++] = connect(face, signal, this, &TransferViewModelBase::changed);
    discardedConnection_ = connect(&face->model(), &TransferModel::draftDiscarded, this, [this] {
      // std::exchange reads and clears the mark in one step, so the completion path that runs
      // later sees false and does not emit a second time.
      if (std::exchange(discarding_, false)) emit discarded();
    });
  }
  emit transferChanged();
  emit changed();
}

void TransferViewModelBase::startDiscard() {
  if (!model()) return;
  discarding_ = true;
  // Heard here only when the model had let go of the draft already.
  model()->discard() | onOwner(guardFor(this), [this](bool gone) {
    // A failed delete reports gone as false: the mark is cleared and nothing is emitted.
    if (std::exchange(discarding_, false) && gone) emit discarded();
  });
}

}  // namespace orvane::app::transfer_screens
