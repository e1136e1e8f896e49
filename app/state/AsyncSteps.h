#pragma once

// The small pieces the application state's operations are made of: the end of an operation
// (a QFuture finished once, by whichever path ends it), and a blocking call run on the worker pool
// whose value or exception comes back as a plain Outcome, so nothing is thrown across a future.
//
// Completion is finished on the main thread; onWorker's work runs on the pool and must touch no
// main-thread state.
//
// Continuations go through a watcher (thenOn, afterEnd, whenEnded), never through QFuture::then
// and its kin. Qt 6.4 runs a then() continuation a second time when the future ends on a worker
// while the continuation is being attached (it runs it at once, keeps it, and the worker then runs
// what was kept), and the second run crashes inside Qt. A watcher hears each end exactly once.
//
// What a continuation itself throws fails the future thenOn returns, and is logged, since that
// future is often dropped.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/log/Log.h"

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

namespace detail {

// A watcher of future's end on context's thread, dropped with context. Made from another thread,
// it moves there and goes once context does, later: an end it heard meanwhile still reaches it,
// so its listeners check that context is there.
inline QFutureWatcher<void>* endWatcher(QObject* context) {
  if (QThread::currentThread() == context->thread()) return new QFutureWatcher<void>(context);
  auto* watcher = new QFutureWatcher<void>;
  watcher->moveToThread(context->thread());
  QObject::connect(context, &QObject::destroyed, watcher, &QObject::deleteLater);
  return watcher;
}

// Whether fn wants the ended future itself rather than its result. A generic fn takes the result
// and is never asked about the future: that would make the compiler read its body with one.
template <class T, class Fn>
constexpr bool takesFuture() {
  if constexpr (std::is_void_v<T>) {
    if constexpr (std::is_invocable_v<Fn&>) return false;
    else return std::is_invocable_v<Fn&, QFuture<T>>;
  } else {
    if constexpr (std::is_invocable_v<Fn&, T>) return false;
    else return std::is_invocable_v<Fn&, QFuture<T>>;
  }
}

// Ends promise as a cancelled `ended` did: cancelled, or failing with what its work threw.
template <class R, class T>
void endAsCancelled(QPromise<R>& promise, const QFuture<T>& ended) {
  try {
    QFuture<T>(ended).waitForFinished();  // rethrows what the work threw
    promise.future().cancel();
  } catch (...) {
    promise.setException(std::current_exception());
  }
  promise.finish();
}

template <class T, class Fn>
decltype(auto) callWithEnded(Fn& fn, const QFuture<T>& ended) {
  if constexpr (takesFuture<T, Fn>()) {
    return fn(ended);
  } else if constexpr (std::is_void_v<T>) {
    return fn();
  } else if constexpr (std::is_copy_constructible_v<T>) {
    return fn(ended.result());
  } else {
    return fn(QFuture<T>(ended).takeResult());
  }
}

}  // namespace detail

// Runs next on context's thread once future has ended, finished or cancelled. Any number of these
// may wait on one future. When context goes away first, next is dropped, on context's thread.
template <class T, class Next>
void whenEnded(const QFuture<T>& future, QObject* context, Next next) {
  auto* watcher = detail::endWatcher(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                   [watcher, alive = QPointer<QObject>(context), next = std::move(next)]() mutable {
                     watcher->deleteLater();
                     if (alive) {
                       next();
                       return;
                     }
                     [[maybe_unused]] const auto dropped = std::move(next);  // what it holds goes now
                   });
  watcher->setFuture(QFuture<void>(future));
}

// Runs next on context's thread once future has ended, whether it finished or was cancelled, so a
// step that went away never stalls the operation waiting for it.
template <class T, class Next>
void afterEnd(const QFuture<T>& future, QObject* context, Next next) {
  whenEnded(future, context, std::move(next));
}

// What future.then(context, fn) does, heard through a watcher: once future has finished, fn runs
// on context's thread with its result (or with the future, or with nothing), and the returned
// future holds what fn returns or throws. A cancelled or failed future skips fn (unless fn takes
// the future) and cancels or fails the returned one. When context goes away first, fn is dropped
// on context's thread and the returned future is cancelled.
template <class T, class Fn>
auto thenOn(const QFuture<T>& future, QObject* context, Fn fn) {
  using R = std::decay_t<decltype(detail::callWithEnded(fn, future))>;
  auto promise = std::make_shared<QPromise<R>>();
  promise->start();
  QFuture<R> result = promise->future();
  whenEnded(future, context, [future, fn = std::move(fn), promise]() mutable {
    if constexpr (!detail::takesFuture<T, Fn>()) {
      if (future.isCanceled()) return detail::endAsCancelled(*promise, future);
    }
    try {
      if constexpr (std::is_void_v<R>) {
        detail::callWithEnded(fn, future);
      } else {
        promise->addResult(detail::callWithEnded(fn, future));
      }
    } catch (...) {
      log::Logger("app.orvane.desktop", "app")
          .error("orvane app: a continuation failed: " + log::errorText(std::current_exception()));
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  return result;
}

namespace detail {

// Ends promise as `ended` did: with its result, or cancelled, or failing with what its work threw.
template <class T>
void endAsEnded(QPromise<T>& promise, const QFuture<T>& ended) {
  if (ended.isCanceled()) return endAsCancelled(promise, ended);
  if constexpr (!std::is_void_v<T>) {
    if (ended.resultCount() > 0) promise.addResult(ended.result());
  }
  promise.finish();
}

}  // namespace detail

// What outer.unwrap() does, heard through watchers on context's thread: the returned future ends
// as the future that outer holds ends (or as outer does, when it holds none).
template <class T>
QFuture<T> unwrapOn(const QFuture<QFuture<T>>& outer, QObject* context) {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  QFuture<T> result = promise->future();
  whenEnded(outer, context, [outer, context, promise] {
    if (outer.isCanceled() || outer.resultCount() == 0) return detail::endAsCancelled(*promise, outer);
    const QFuture<T> inner = outer.result();
    whenEnded(inner, context, [inner, promise] { detail::endAsEnded(*promise, inner); });
  });
  return result;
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
