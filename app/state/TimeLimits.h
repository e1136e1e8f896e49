#pragma once

// Time limits on asynchronous work, on the application clock. Neither helper cancels the work it
// stops waiting for: past the limit the work keeps running and its late end is dropped.
//
//   withTimeout(clock, context, limit, operation)  the operation's value, or none when the limit
//                                                  passed first; for a void operation, true when it
//                                                  finished first
//   waitForTask(clock, context, task, limit)       true when the task finished within the limit
//
// Main thread only: the results come back on context's thread, and never twice. A limit of zero
// or less answers at once. An operation that ends in an exception passes it on; one that was
// cancelled counts as finished (a valued one then has no value). Any number of waits may watch one
// operation, each seeing its real end. When context goes away first, the result is cancelled.

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "app/state/AppClock.h"
#include "app/state/AsyncSteps.h"

namespace orvane::app {

namespace detail {

template <class T>
using TimedResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

// The race of one operation against one timer; whichever arrives first claims it.
template <class T>
struct TimeLimitRace {
  QPromise<TimedResult<T>> promise;
  bool claimed = false;
  std::unique_ptr<AppTimer> timer;

  bool claim() {
    if (claimed) return false;
    claimed = true;
    return true;
  }
  void finish(TimedResult<T> value) {
    promise.addResult(std::move(value));
    promise.finish();
  }
};

}  // namespace detail

template <class T>
QFuture<detail::TimedResult<T>> withTimeout(AppClock& clock, QObject* context, std::chrono::nanoseconds limit,
                                            QFuture<T> operation) {
  using Result = detail::TimedResult<T>;
  auto race = std::make_shared<detail::TimeLimitRace<T>>();
  race->promise.start();
  auto future = race->promise.future();

  auto missed = [] {
    if constexpr (std::is_void_v<T>)
      return false;
    else
      return Result{};
  };
  // The operation's end decides a claimed race.
  auto settle = [missed](detail::TimeLimitRace<T>& r, QFuture<T> done) {
    try {
      done.waitForFinished();  // rethrows the operation's exception
      if constexpr (std::is_void_v<T>)
        r.finish(true);
      else
        r.finish(done.isCanceled() || done.resultCount() == 0 ? missed() : Result(done.result()));
    } catch (...) {
      r.promise.setException(std::current_exception());
      r.promise.finish();
    }
  };
  auto arrived = [race, settle](QFuture<T> done) {
    if (!race->claim()) return;
    race->timer.reset();
    settle(*race, done);
  };

  if (limit <= std::chrono::nanoseconds::zero()) {
    if (operation.isFinished() && !operation.isCanceled())
      arrived(operation);
    else if (race->claim()) {
      if constexpr (std::is_void_v<T>)
        race->finish(operation.isFinished());
      else
        race->finish(missed());
    }
    return future;
  }

  // The timer holds the race only weakly: the operation's watcher keeps it alive, and a claimed
  // race drops the timer, so nothing outlives the first arrival.
  std::weak_ptr<detail::TimeLimitRace<T>> weakRace = race;
  race->timer = clock.startTimer(limit, [weakRace, missed, settle, operation] {
    auto r = weakRace.lock();
    if (!r || !r->claim()) return;
    // An operation that ended in time wins, though its end is heard only at the loop's next turn.
    if (operation.isFinished()) return settle(*r, operation);
    r->finish(missed());
  });
  // The answer comes as soon as the operation ends.
  whenEnded(operation, context, [operation, arrived] { arrived(operation); });
  return future;
}

// true when task finished within limit; a task that was cancelled has finished.
inline QFuture<bool> waitForTask(AppClock& clock, QObject* context, QFuture<void> task,
                                 std::chrono::nanoseconds limit) {
  return withTimeout<void>(clock, context, limit, std::move(task));
}

}  // namespace orvane::app
