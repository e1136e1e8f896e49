// Stand-ins for the model's targets and plans until their own file wires the targets and plan
// units in; delete this file then.

#include "app/transfer/TransferModelInternal.h"
#include "app/transfer/TransferTargets.h"

namespace orvane::app {

void TransferModel::reloadTargets() { setAvailableTargets(targetStore_.loadSnapshot()); }

TransferTarget TransferModel::resolvedTarget(const TransferDraft& draft) const {
  const auto database = databaseProvider_();
  return app::resolvedTarget(draft, availableTargets_, database.get());
}

QFuture<void> TransferModel::ensurePlanLoaded() {
  const auto service = serviceProvider_();
  if (!service || !draft_) return finishedFuture();
  const auto quivelId = resolvedTarget(*draft_).id;
  if (planByQuivel_.count(quivelId) || planFetchesInFlight_.count(quivelId)) return finishedFuture();
  return offThread([service, quivelId, stop = stop_.get_token()] { return service->fetchPlan(quivelId, stop); })
      .then(this, [this, quivelId](Outcome<PlanDTO> outcome) {
        if (!outcome.value) return;
        auto plans = planByQuivel_;
        plans[quivelId] = *outcome.value;
        setPlanByQuivel(plans);
      });
}

}  // namespace orvane::app
