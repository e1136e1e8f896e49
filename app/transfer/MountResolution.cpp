#include "app/transfer/MountResolution.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "app/transfer/MainThreadContinuation.h"
#include "kit/sync/SyncDatabase.h"

namespace orvane::app {
namespace {

// One drop's lookups; main thread only. Held by the workers' continuations; the timers hold it
// weakly, so it goes once every worker has returned (or the context has gone).
struct Batch {
  QPointer<QObject> context;
  std::vector<std::optional<MountRef>> refs;
  std::vector<bool> settled;
  std::vector<std::stop_source> stops;
  std::vector<std::unique_ptr<AppTimer>> timers;
  std::size_t open = 0;
  std::function<void(std::vector<std::optional<MountRef>>)> done;
  std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;
  QMetaObject::Connection contextGone;

  void settle(std::size_t i, std::optional<MountRef> ref) {
    if (settled[i]) return;
    settled[i] = true;
    refs[i] = std::move(ref);
    stops[i].request_stop();  // a worker still waiting gives up
    timers[i].reset();
    if (--open > 0) return;
    onStop.reset();
    QObject::disconnect(contextGone);
    if (context && done) std::exchange(done, nullptr)(std::move(refs));
  }
};

}  // namespace

void resolveMounts(QObject* context, AppClock& clock, MountIdentifierLookup lookup,
                   std::shared_ptr<const SyncDatabase> db, std::vector<std::filesystem::path> paths,
                   std::chrono::nanoseconds timeout, std::stop_token stop,
                   std::function<void(std::vector<std::optional<MountRef>>)> done) {
  const std::size_t n = paths.size();
  if (n == 0) {
    done({});
    return;
  }
  auto batch = std::make_shared<Batch>();
  batch->context = context;
  batch->refs.resize(n);
  batch->settled.assign(n, false);
  batch->stops.resize(n);
  batch->timers.resize(n);
  batch->open = n;
  batch->done = std::move(done);
  // The slots' sources are only ever asked to stop, which is thread-safe.
  batch->onStop = std::make_unique<std::stop_callback<std::function<void()>>>(
      std::move(stop), std::function<void()>([stops = batch->stops]() mutable {
        for (auto& s : stops) s.request_stop();
      }));

  // Timers belong to the main thread: a context that goes first takes them down there.
  batch->contextGone = QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<Batch>(batch)] {
    if (auto b = weak.lock())
      for (auto& timer : b->timers) timer.reset();
  });

  auto shared = std::make_shared<const MountIdentifierLookup>(std::move(lookup));
  for (std::size_t i = 0; i < n; ++i) {
    std::weak_ptr<Batch> weak = batch;
    batch->timers[i] = clock.startTimer(timeout, [weak, i] {
      if (auto b = weak.lock()) b->settle(i, std::nullopt);
    });
    QtConcurrent::run([shared, db, path = std::move(paths[i]), token = batch->stops[i].get_token()] {
      return resolveMount(*shared, db.get(), path, token);
    }) | onOwner(guardFor(context), [batch, i](std::optional<MountRef> ref) { batch->settle(i, std::move(ref)); });
  }
}

}  // namespace orvane::app
