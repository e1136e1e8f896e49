/*
 * Runs one plan fetch on a worker and handles its outcome back on the context's thread. A plan
 * goes straight to done. A failure is logged and, with retries left, parks a timer in waits_ under
 * a fresh number. When that timer fires, it takes its own entry out of the map, asks wantsRetry,
 * and then either ends the chain with none or calls load again with one retry fewer.
 */
#include "app/transfer/PlanFetch.h"

#include <QFuture>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include "app/transfer/MainThreadContinuation.h"
#include "kit/transfer/TransferLog.h"
#include "kit/transfer/TransferServicing.h"

namespace orvane::app {

void PlanFetch::load(const std::string& quivelId, std::shared_ptr<const TransferServicing> service, int retriesLeft,
                     std::stop_token stop, std::function<bool()> wantsRetry,
                     std::function<void(std::optional<PlanDTO>)> done) {
  struct Outcome {
    std::optional<PlanDTO> plan;
    std::string error;
  };
  auto fetch = QtConcurrent::run([service, quivelId, stop] {
    try {
      // Any exception from the service becomes the error text, so the continuation sees a failure
      // as an empty plan with a message.
      return Outcome{service->fetchPlan(quivelId, stop), {}};
    } catch (const std::exception& e) {
      return Outcome{std::nullopt, e.what()};
    }
  }) | onOwner(guardFor(context_), [this, quivelId, service, retriesLeft, stop, wantsRetry = std::move(wantsRetry),
                     done = std::move(done)](Outcome outcome) mutable {
    if (outcome.plan) return done(std::move(outcome.plan));
    transferLog().error("[transfer] plan fetch failed for " + quivelId + ": " + outcome.error);
    if (retriesLeft <= 0) return done(std::nullopt);
    // Numbers only grow within one PlanFetch, so each running wait keeps its own key until its
    // action extracts it.
    const std::uint64_t wait = nextWait_++;
    waits_[wait] = clock_->startTimer(retryDelay, [this, wait, quivelId, service, retriesLeft, stop,
                                                   wantsRetry = std::move(wantsRetry), done = std::move(done)] {
      // The extracted node holds the timer until this action returns, so the timer is not
      // destroyed while its own action is still running.
      auto self = waits_.extract(wait);  // this timer ends with this action
      if (!wantsRetry()) return done(std::nullopt);
      // With retriesLeft 2, the chain tries at most three times: after the third failure
      // retriesLeft is 0 and done gets none.
      load(quivelId, service, retriesLeft - 1, stop, wantsRetry, done);
    });
  });
}

}  // namespace orvane::app
