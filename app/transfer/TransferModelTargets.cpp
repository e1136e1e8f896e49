// Transfer targets and the plan flags of their quivels.

#include "app/transfer/TransferModelInternal.h"
#include "app/transfer/TransferTargets.h"

namespace orvane::app {

// Replaces the snapshot first, so the check below resolves the draft against the new list. A draft
// with no stored target may now land on a different quivel.
void TransferModel::reloadTargets() {
  setAvailableTargets(targetStore_.loadSnapshot());
  if (!draft_) return;
  if (planByQuivel_.count(resolvedTarget(*draft_).id) != 0) return;
  // Queued rather than called directly: ensurePlanLoaded runs later from this object's event loop,
  // after reloadTargets has returned.
  QMetaObject::invokeMethod(this, [this] { ensurePlanLoaded(); }, Qt::QueuedConnection);
}

std::optional<TransferTarget> TransferModel::target(const std::string& quivelId) const {
  const auto database = databaseProvider_();
  return targetForQuivelId(quivelId, availableTargets_, database.get());
}

std::optional<TransferTarget> TransferModel::fallbackTarget() const {
  const auto database = databaseProvider_();
  return app::fallbackTarget(syncedDomainIdsProvider_(), availableTargets_, database.get());
}

std::optional<TransferTarget> TransferModel::defaultTarget() const {
  return app::defaultTarget(defaultTargetId_, availableTargets_, fallbackTarget());
}

TransferTarget TransferModel::resolvedTarget(const TransferDraft& draft) const {
  // The database is asked only when the draft names no target.
  if (draft.targetQuivelId) return app::resolvedTarget(draft, availableTargets_, nullptr);
  // If the provider yields no database, nullptr goes through. Resolution then uses only the
  // snapshot, and after that the draft's bare domain id.
  const auto database = databaseProvider_();
  return app::resolvedTarget(draft, availableTargets_, database.get());
}

std::optional<TransferTarget> TransferModel::nextTarget(const std::optional<std::string>& after,
                                                        const std::vector<TransferTarget>& in) {
  return app::nextTarget(after, in);
}

void TransferModel::selectTarget(const TransferTarget& target) {
  // The target can change only for a staged draft with no upload running. Every other case returns
  // without touching anything.
  if (uploadTask_ || !draft_ || draftStateFromRaw(draft_->state) != DraftState::staged) return;
  // Without a database neither the stored draft nor the in-memory one changes, so the two stay in
  // step.
  if (!databaseProvider_()) return;
  // The id and target are captured by value, so the write does not read draft_ when it runs.
  queueDraftWrite([id = draft_->id, target](const SyncDatabase& database) {
    database.updateDraftTarget(id, target.id, target.username, target.name);
  });
  // The draft is copied, edited, and then set back as one value, so the change goes through
  // setDraft.
  auto next = *draft_;
  next.targetQuivelId = target.id;
  next.targetQuivelUsername = target.username;
  next.targetQuivelName = target.name;
  setDraft(next);
  // The new target may have no cached plan, so a fetch is queued as in reloadTargets.
  QMetaObject::invokeMethod(this, [this] { ensurePlanLoaded(); }, Qt::QueuedConnection);
}

// Only reads the cache for the resolved target. A missing plan gives none here and starts no
// fetch.
std::optional<PlanDTO> TransferModel::planForTarget() const {
  if (!draft_) return std::nullopt;
  const auto at = planByQuivel_.find(resolvedTarget(*draft_).id);
  if (at == planByQuivel_.end()) return std::nullopt;
  return at->second;
}

QFuture<void> TransferModel::ensurePlanLoaded() {
  auto service = serviceProvider_();
  if (!service || !draft_) return finishedFuture();
  const std::string quivelId = resolvedTarget(*draft_).id;
  // An early return while a fetch for the same quivel is in flight means repeated calls start at
  // most one fetch per quivel.
  if (planByQuivel_.count(quivelId) != 0 || planFetchesInFlight_.count(quivelId) != 0) return finishedFuture();

  // The set is copied, changed and passed to the setter rather than edited in place; the
  // completion handler below does the same.
  auto inFlight = planFetchesInFlight_;
  inFlight.insert(quivelId);
  setPlanFetchesInFlight(inFlight);
  // Created once on first use and then reused for later fetches.
  if (!planFetch_) planFetch_ = std::make_unique<PlanFetch>(this, clock_);
  auto chain = std::make_shared<QPromise<void>>();
  chain->start();
  planFetch_->load(
      quivelId, std::move(service), 1, stop_.get_token(),
      // Retry only while the draft still goes to this quivel and its plan is still unknown.
      [this, quivelId] {
        return draft_ && resolvedTarget(*draft_).id == quivelId && planByQuivel_.count(quivelId) == 0;
      },
      [this, quivelId, chain](std::optional<PlanDTO> plan) {
        // A fetch that yields no plan leaves the cache as it was. It still clears the in-flight
        // mark below, so a later call can try again.
        if (plan) {
          auto plans = planByQuivel_;
          plans[quivelId] = *plan;
          setPlanByQuivel(plans);
        }
        auto left = planFetchesInFlight_;
        left.erase(quivelId);
        setPlanFetchesInFlight(left);
        // The returned future finishes whether or not a plan arrived.
        chain->finish();
      });
  return chain->future();
}

}  // namespace orvane::app
