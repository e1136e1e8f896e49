#pragma once

// Continuations that run on an owner's (main) thread and never after the owner is gone.
//
// QFuture::then(context, ...) of Qt 6.4 asserts that its context is still alive when the parent
// future ends; a worker call that ends after its owner was destroyed then aborts a debug build.
// Here the parent's end is observed without a context, in the thread that ends it, and the
// continuation is posted to the owner only while a guard, cleared by the owner's destructor,
// still names it. The guard's lock is held while posting, so the owner cannot go in between.
//
// The continuation itself waits in the guard, not in the posted event: a queued event that Qt
// drops (its receiver is destroyed) may be freed on the posting thread, and a continuation's
// captures (an unfinished QPromise among them) must end on the owner's thread, where their own
// continuations run. The owner's destructor drops what still waits, there.

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QVariant>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace orvane::app {

class OwnerGuard : public std::enable_shared_from_this<OwnerGuard> {
 public:
  explicit OwnerGuard(QObject* owner) : owner_(owner) {}

  // From the owner's destructor: nothing is posted to it from now on, and the calls still
  // waiting are dropped here, on the owner's thread.
  void release() {
    std::deque<std::unique_ptr<Task>> dropped;  // ends after the lock: its captures may post here
    std::lock_guard lock(mutex_);
    owner_ = nullptr;
    dropped.swap(waiting_);
  }

  // Any thread: queues call on the owner's thread; false when the owner is gone.
  template <class Call>
  bool post(Call&& call) {
    std::lock_guard lock(mutex_);
    if (!owner_) return false;
    // One event per call, in the order posted: each runs the oldest call waiting.
    waiting_.push_back(std::make_unique<TaskOf<std::decay_t<Call>>>(std::forward<Call>(call)));
    QMetaObject::invokeMethod(
        owner_, [guard = weak_from_this()] { if (const auto self = guard.lock()) self->runNext(); },
        Qt::QueuedConnection);
    return true;
  }

 private:
  struct Task {
    virtual ~Task() = default;
    virtual void run() = 0;
  };
  template <class Call>
  struct TaskOf final : Task {
    explicit TaskOf(Call&& c) : call(std::move(c)) {}
    explicit TaskOf(const Call& c) : call(c) {}
    void run() override { call(); }
    Call call;
  };

  void runNext() {
    std::unique_ptr<Task> next;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) return;
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    next->run();
  }

  std::mutex mutex_;  // guards the fields below
  QObject* owner_;
  std::deque<std::unique_ptr<Task>> waiting_;
};

// The owner's one guard, released when the owner is destroyed (its destroyed signal comes before
// its posted events are dropped). Owner's thread only.
inline std::shared_ptr<OwnerGuard> guardFor(QObject* owner) {
  static constexpr const char* key = "orvaneOwnerGuard";
  const QVariant held = owner->property(key);
  if (held.isValid()) return held.value<std::shared_ptr<OwnerGuard>>();
  auto guard = std::make_shared<OwnerGuard>(owner);
  owner->setProperty(key, QVariant::fromValue(guard));
  QObject::connect(owner, &QObject::destroyed, [guard] { guard->release(); });
  return guard;
}

namespace detail {

template <class T, class Fn>
auto callWithResult(Fn& fn, QFuture<T>& parent) {
  if constexpr (std::is_void_v<T>) {
    return fn();
  } else {
    return fn(parent.takeResult());
  }
}

template <class T, class Fn>
using ContinuationResult = decltype(callWithResult(std::declval<Fn&>(), std::declval<QFuture<T>&>()));

}  // namespace detail

// Runs fn (with the parent's result, if any) on the guard's owner once parent has ended. The
// returned future ends with fn's result; it is cancelled when the owner is gone first or the
// parent was cancelled.
template <class T, class Fn>
auto thenOnOwner(QFuture<T> parent, const std::shared_ptr<OwnerGuard>& guard, Fn fn) {
  using R = detail::ContinuationResult<T, Fn>;
  auto promise = std::make_shared<QPromise<R>>();
  promise->start();
  auto result = promise->future();
  parent.then(QtFuture::Launch::Sync, [guard, fn = std::move(fn), promise](QFuture<T> ended) mutable {
    guard->post([fn = std::move(fn), promise, ended]() mutable {
      if constexpr (std::is_void_v<R>) {
        detail::callWithResult(fn, ended);
      } else {
        promise->addResult(detail::callWithResult(fn, ended));
      }
      promise->finish();
    });
  });
  return result;
}

// `future | onOwner(guard, fn)` reads as future.then(owner, fn).
template <class Fn>
struct OnOwner {
  std::shared_ptr<OwnerGuard> guard;
  Fn fn;
};
template <class Fn>
OnOwner<Fn> onOwner(const std::shared_ptr<OwnerGuard>& guard, Fn fn) {
  return OnOwner<Fn>{guard, std::move(fn)};
}
template <class T, class Fn>
auto operator|(QFuture<T> parent, OnOwner<Fn> continuation) {
  return thenOnOwner(std::move(parent), continuation.guard, std::move(continuation.fn));
}

}  // namespace orvane::app
