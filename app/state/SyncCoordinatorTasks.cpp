// The poll loop and the poke task: at most one pull at a time, pokes during a pull folded into
// one more pull after it.

#include <QPointer>

#include "app/state/AppStateLog.h"
#include "app/state/SyncCoordinator.h"
#include "platform/log/Log.h"

namespace orvane::app {
namespace {

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

void SyncCoordinator::cancelTasks() {
  pollTask_.reset();
  pokeTask_.reset();
  pollTimer_.reset();
  taskStop_.request_stop();
  taskStop_ = std::stop_source();
}

bool SyncCoordinator::isCancelled(const TaskRef& task) const {
  const auto& current = task.kind == TaskRef::Kind::poll ? pollTask_ : pokeTask_;
  return current != task.id;
}

void SyncCoordinator::startPollLoop(const ChangeFeedClient& client, const Ids& ids) {
  const std::uint64_t id = nextTaskId_++;
  pollTask_ = id;
  pollTimer_.reset();
  if (initialPollDelay_ > std::chrono::nanoseconds::zero())
    schedulePollCycle(id, initialPollDelay_, client, ids);
  else
    pollCycle(id, client, ids);
}

void SyncCoordinator::schedulePollCycle(std::uint64_t id, std::chrono::nanoseconds delay,
                                        const ChangeFeedClient& client, const Ids& ids) {
  QPointer<SyncCoordinator> self(this);
  pollTimer_ = clock_->startTimer(delay, [self, id, client, ids] {
    if (self) self->pollCycle(id, client, ids);
  });
}

void SyncCoordinator::pollCycle(std::uint64_t id, const ChangeFeedClient& client, const Ids& ids) {
  if (pollTask_ != id) return;
  // A poke's pull is running: it serves this cycle.
  if (pullInFlight_) {
    schedulePollCycle(id, pollInterval, client, ids);
    return;
  }
  const TaskRef task{TaskRef::Kind::poll, id};
  pullInFlight_ = task.id;
  pullOnce(task, client, ids, [this, task, client, ids](bool goOn) {
    endPull(task);
    if (isCancelled(task)) return;
    startPendingPoke(client, ids);
    if (!goOn) {
      pollTask_.reset();
      return;
    }
    // The period runs from the end of one cycle, so a slow pull never stacks cycles.
    schedulePollCycle(task.id, pollInterval, client, ids);
  });
}

void SyncCoordinator::poke() {
  if (isPaused_ || lastError_ || !currentDomainId_ || !currentQuivelId_ || !activeChangeFeedClient_) return;
  syncLog().notice("orvane sync: poke domain=" + *currentDomainId_ + " inFlight=" + flag(pullInFlight_.has_value()) +
                  " queued=" + flag(pokeTask_.has_value()));
  if (pullInFlight_) {
    pokePending_ = true;
    return;
  }
  if (pokeTask_) return;
  startPokeTask(*activeChangeFeedClient_, Ids{*currentDomainId_, *currentQuivelId_});
}

void SyncCoordinator::startPokeTask(const ChangeFeedClient& client, const Ids& ids) {
  const TaskRef task{TaskRef::Kind::poke, nextTaskId_++};
  pokeTask_ = task.id;
  runTick(task, client, ids, [this, task, client, ids](bool) {
    if (isCancelled(task)) return;
    pokeTask_.reset();
    startPendingPoke(client, ids);
  });
}

void SyncCoordinator::runTick(const TaskRef& task, const ChangeFeedClient& client, const Ids& ids,
                              std::function<void(bool)> done) {
  // A pull that is already running covers the poke.
  if (pullInFlight_ || isCancelled(task)) {
    done(true);
    return;
  }
  pullInFlight_ = task.id;
  pullOnce(task, client, ids, [this, task, client, ids, done = std::move(done)](bool goOn) {
    endPull(task);
    if (!isCancelled(task)) startPendingPoke(client, ids);
    done(goOn);
  });
}

// A pull clears the flag it set on every way out, cancelled or not; a stop or a pause cleared it
// already, and a pull started since then holds it.
void SyncCoordinator::endPull(const TaskRef& task) {
  if (pullInFlight_ == task.id) pullInFlight_.reset();
}

void SyncCoordinator::startPendingPoke(const ChangeFeedClient& client, const Ids& ids) {
  if (!pokePending_ || pokeTask_) return;
  pokePending_ = false;
  startPokeTask(client, ids);
}

}  // namespace orvane::app
