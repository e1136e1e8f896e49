/*
 * Each kit call bumps kitCallsInFlight_, runs its work on the QtConcurrent pool with any exception
 * caught into the Outcome, and delivers the Outcome on this object's thread through thenOn. The
 * QPointer drops the delivery if the coordinator is gone, and kitCallReturned runs before done.
 * runKit defers the launch through afterIdle and checks generation_ both before launching and on
 * return, so a result from before a stop or restart is discarded. runKitAlways skips both checks
 * and passes an empty stop token, so its done always runs while the coordinator exists.
 */
#pragma once

// The coordinator's kit calls: one at a time, on the worker pool, back on the main thread. Only
// the coordinator's own sources include this.

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "app/state/AsyncSteps.h"
#include "app/state/SyncCoordinator.h"

namespace orvane::app {

template <class T>
void SyncCoordinator::launchKit(std::stop_token stop, std::function<T(std::stop_token)> work,
                                std::function<void(Outcome<T>)> done) {
  ++kitCallsInFlight_;
  QPointer<SyncCoordinator> self(this);
  auto call = QtConcurrent::run([work = std::move(work), stop]() {
    Outcome<T> outcome;
    try {
      outcome.value = work(stop);
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
  thenOn(call, this, [self, done = std::move(done)](Outcome<T> outcome) {
    if (!self) return;
    self->kitCallReturned();
    done(std::move(outcome));
  });
}

template <class T>
void SyncCoordinator::runKit(std::stop_token stop, std::function<T(std::stop_token)> work,
                             std::function<void(Outcome<T>)> done) {
  // Captured at scheduling time: a generation bump while waiting skips the launch, and one during
  // the call drops the result without calling done.
  const std::uint64_t generation = generation_;
  afterIdle([this, generation, stop, work = std::move(work), done = std::move(done)]() mutable {
    if (generation != generation_) return;
    launchKit<T>(stop, std::move(work), [this, generation, done = std::move(done)](Outcome<T> outcome) {
      if (generation == generation_) done(std::move(outcome));
    });
  });
}

template <class T>
void SyncCoordinator::runKitAlways(std::function<T(std::stop_token)> work, std::function<void(Outcome<T>)> done) {
  afterIdle([this, work = std::move(work), done = std::move(done)]() mutable {
    launchKit<T>(std::stop_token{}, std::move(work), std::move(done));
  });
}

}  // namespace orvane::app
