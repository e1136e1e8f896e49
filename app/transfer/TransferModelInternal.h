#pragma once

// What the model's files share: the running upload, the relay of progress reports, and the
// helpers that run a service call off the main thread and ignore failed bookkeeping.

#include <QMetaObject>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <variant>

#include "app/state/AsyncSteps.h"
#include "app/transfer/ByteSize.h"
#include "app/transfer/MainThreadContinuation.h"
#include "app/transfer/TransferModel.h"
#include "platform/log/Log.h"

namespace orvane::app {

// Outcome (app/state/AsyncSteps.h) carries a blocking call's value or its error, so the
// continuation on the main thread always runs.

// Runs call on pool (the global one when null); its value or error comes back as an Outcome.
template <class Call>
auto offThreadOn(QThreadPool* pool, Call call) {
  using R = std::invoke_result_t<Call&>;
  using V = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  return QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), [call = std::move(call)]() mutable {
    Outcome<V> outcome;
    try {
      if constexpr (std::is_void_v<R>) {
        call();
        outcome.value.emplace();
      } else {
        outcome.value.emplace(call());
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
}

template <class Call>
auto offThread(Call call) {
  return offThreadOn(nullptr, std::move(call));
}

template <class Work, class Then>
void TransferModel::throughDraftQueue(Work work, Then then) {
  ++draftQueueLength_;
  pendingDraftWrites_ = offThreadOn(&draftPool_, std::move(work))
                        | onOwner(guard_, [this, then = std::move(then)](auto outcome) mutable {
                            --draftQueueLength_;
                            then(std::move(outcome));
                          });
}

// Bookkeeping in the mirror database whose failure changes nothing for the user.
template <class Body>
void ignoringFailure(Body&& body) {
  try {
    body();
  } catch (...) {
  }
}

template <class Body>
auto readOrNothing(Body&& body) -> std::optional<decltype(body())> {
  try {
    return body();
  } catch (...) {
    return std::nullopt;
  }
}

// Sets the draft's local rows pending again (uploaded ids cleared); failures are ignored. On the
// draft queue.
inline void resetLocalRowsToPending(const SyncDatabase& database, const std::string& draftId) {
  const auto rows = readOrNothing([&] { return database.draftItems(draftId); });
  for (const auto& item : rows.value_or(std::vector<TransferDraftItem>{})) {
    if (item.kind != rawValue(DraftItemKind::local)) continue;
    ignoringFailure([&] { database.updateItemUploaded(item.id, std::nullopt, std::nullopt, DraftItemState::pending); });
  }
}

// An item's size in whole bytes; 0 when unknown.
inline std::int64_t itemBytes(const TransferDraftItem& item) { return item.size ? byteCount(*item.size) : 0; }

// The web page where the user manages Transfers.
inline url::URL manageURL(const url::URL& webBaseURL) { return webBaseURL.appendingPath("settings/transfers"); }

// A future that has already ended.
inline QFuture<void> finishedFuture() {
  QPromise<void> promise;
  promise.start();
  promise.finish();
  return promise.future();
}

// One run of the upload pipeline. The snapshot, database, target and service are those of the
// moment it started.
struct TransferModel::UploadRun {
  UploadRun(TransferDraft draft, std::shared_ptr<const SyncDatabase> db, std::string quivel,
            std::shared_ptr<const TransferServicing> svc, const std::stop_token& modelStop)
      : snapshot(std::move(draft)),
        database(std::move(db)),
        quivelId(std::move(quivel)),
        service(std::move(svc)),
        followModel(modelStop, [this] { stop.request_stop(); }) {}

  bool cancelled() const { return stop.stop_requested(); }

  const TransferDraft snapshot;
  const std::shared_ptr<const SyncDatabase> database;
  const std::string quivelId;
  const std::shared_ptr<const TransferServicing> service;
  std::stop_source stop;  // cancelSending, or the model going
  std::stop_callback<std::function<void()>> followModel;

  // Filled in as the run goes (main thread).
  std::int64_t totalBytes = 0;
  std::string transferId;
  std::vector<TransferDraftItem> loopItems;
  std::map<std::string, std::int64_t> shares;
  std::vector<TransferLocalFile> files;
  std::vector<std::string> fileIds;
  std::vector<std::string> folderIds;
  std::shared_ptr<progress::Progress> root;
  bool ending = false;  // endRun was called: done finishes behind the run's writes
  QPromise<void> done;
};

// Carries progress reports from any thread to the main thread, merging those that arrive before
// the last queued update ran into that one update. The update reads the progress observed when it
// runs, not the one that reported: a report of an earlier run may be the one that stands for a
// later run's reports.
struct TransferModel::FractionRelay : std::enable_shared_from_this<TransferModel::FractionRelay> {
  explicit FractionRelay(TransferModel* owner) : model(owner) {}

  // The model is going: nothing more is queued.
  void detach() {
    std::lock_guard lock(mutex);
    model = nullptr;
  }

  // Called by the progress with no lock of the tree held.
  void changed() {
    if (pending.exchange(true)) return;
    std::lock_guard lock(mutex);
    if (!model) return;
    TransferModel* owner = model;
    QMetaObject::invokeMethod(
        owner,
        [self = shared_from_this(), owner] {
          self->pending.store(false);
          const auto observed = owner->observedProgress_.lock();
          if (observed && observed == owner->rootProgress_) owner->setUploadedFraction(observed->fractionCompleted());
        },
        Qt::QueuedConnection);
  }

  std::atomic<bool> pending{false};
  std::mutex mutex;  // guards model
  TransferModel* model;
};

}  // namespace orvane::app
