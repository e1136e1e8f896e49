#pragma once

// Runs a continuation of a worker's future on a QObject's thread, and not at all once that object
// is gone. Qt 6.4's QFuture::then(context, ...) asserts when the context dies before the future
// ends (a model destroyed while a blocking call still runs); a watcher owned by the context dies
// with it instead. The future's result is moved into the continuation.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <utility>

namespace orvane::app {

template <class T, class F>
void whenFinished(QObject* context, QFuture<T> future, F continuation) {
  auto* watcher = new QFutureWatcher<T>(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                   [watcher, continuation = std::move(continuation)]() mutable {
                     watcher->deleteLater();
                     QFuture<T> done = watcher->future();
                     if constexpr (std::is_void_v<T>) {
                       continuation();
                     } else {
                       continuation(done.takeResult());
                     }
                   });
  watcher->setFuture(std::move(future));
}

}  // namespace orvane::app
