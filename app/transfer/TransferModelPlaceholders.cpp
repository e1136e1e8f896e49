// Stand-ins until the targets and plans unit arrives (see TransferModelPlaceholders.h).

#include "app/transfer/TransferModelInternal.h"

namespace orvane::app {

void TransferModel::reloadTargets() { setAvailableTargets(targetStore_.loadSnapshot()); }

// A quivel stored on the draft wins. Otherwise the target matching the draft's domain is used, and
// if none matches, a target with that domain id and empty names.
TransferTarget TransferModel::resolvedTarget(const TransferDraft& draft) const {
  if (draft.targetQuivelId) {
    return TransferTarget{*draft.targetQuivelId, draft.targetQuivelUsername.value_or(""),
                          draft.targetQuivelName.value_or("")};
  }
  for (const auto& target : availableTargets_)
    if (target.id == draft.domainId) return target;
  return TransferTarget{draft.domainId, "", ""};
}

// Resolves at once, so callers that queue it do nothing further.
QFuture<void> TransferModel::ensurePlanLoaded() { return finishedFuture(); }

}  // namespace orvane::app
