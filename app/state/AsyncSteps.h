#pragma once

// The small pieces the application state's operations are made of: the end of an operation
// (a QFuture finished once, by whichever path ends it), and a blocking call run on the worker pool
// whose value or exception comes back as a plain Outcome, so nothing is thrown across a future.
//
// Completion is finished on the main thread; onWorker's work runs on the pool and must touch no
// main-thread state.

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane::app {

template <class T = void>
class Completion {
 public:
  Completion() : promise_(std::make_shared<QPromise<T>>()) { promise_->start(); }

  QFuture<T> future() const { return promise_->future(); }
  bool isDone() const { return promise_->future().isFinished(); }

  void finish() const
    requires std::is_void_v<T>
  {
    if (!isDone()) promise_->finish();
  }
  template <class U = T>
    requires(!std::is_void_v<U>)
  void finish(U value) const {
    if (isDone()) return;
    promise_->addResult(std::move(value));
    promise_->finish();
  }

 private:
  std::shared_ptr<QPromise<T>> promise_;
};

// Runs next on context's thread once future has ended, whether it finished or was cancelled, so a
// step that went away never stalls the operation waiting for it.
template <class Next>
void afterEnd(QFuture<void> future, QObject* context, Next next) {
  future.then(context, next).onCanceled(context, next);
}

// Runs next on context's thread once future has ended, finished or cancelled. Any number of these
// may wait on one future: Qt 6.4 keeps one continuation per future, so a second then() replaces
// the first and cancels its result, and a waiter would read that as the end. A watcher is not
// replaced. When context goes away first, next is dropped.
template <class T, class Next>
void whenEnded(const QFuture<T>& future, QObject* context, Next next) {
  auto* watcher = new QFutureWatcher<void>(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, next = std::move(next)]() mutable {
    watcher->deleteLater();
    next();
  });
  watcher->setFuture(QFuture<void>(future));
}

// A blocking call's value, or what it threw.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  bool ok() const { return !error; }
};

using Done = std::monostate;

template <class Work>
auto attempt(Work& work) {
  using R = std::invoke_result_t<Work&>;
  using V = std::conditional_t<std::is_void_v<R>, Done, R>;
  Outcome<V> outcome;
  try {
    if constexpr (std::is_void_v<R>) {
      work();
      outcome.value = Done{};
    } else {
      outcome.value = work();
    }
  } catch (...) {
    outcome.error = std::current_exception();
  }
  return outcome;
}

// Runs work on the worker pool; the future holds its Outcome.
template <class Work>
auto onWorker(Work work) {
  return QtConcurrent::run([work = std::move(work)]() mutable { return attempt(work); });
}

}  // namespace orvane::app
