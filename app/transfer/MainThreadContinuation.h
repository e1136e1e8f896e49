#pragma once

// Continuations that run on an owner's (main) thread and never after the owner is gone.
//
// A continuation waits on an anchor that the owner's guard holds; the owner's destructor releases
// the guard, which ends the anchor and drops every continuation still waiting, there and then: on
// the owner's thread, and while the owner's members still live. A continuation's captures (an
// unfinished QPromise among them) thus always end on the owner's thread, where their own
// continuations run. The end of the work is heard through a watcher (see app/state/AsyncSteps.h:
// Qt 6.4's then() may run a continuation twice).

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QVariant>
#include <memory>
#include <utility>

#include "app/state/AsyncSteps.h"

namespace orvane::app {

class OwnerGuard {
 public:
  // On the owner's thread.
  explicit OwnerGuard(QObject* owner) : anchor_(std::make_unique<QObject>()) {
    anchor_->moveToThread(owner->thread());
  }

  // From the owner's destructor, on its thread: the continuations still waiting are dropped.
  void release() { anchor_.reset(); }

  // What continuations wait on; null once released. Owner's thread only.
  QObject* anchor() const { return anchor_.get(); }

 private:
  std::unique_ptr<QObject> anchor_;
};

// The owner's one guard, released when the owner is destroyed. Owner's thread only.
inline std::shared_ptr<OwnerGuard> guardFor(QObject* owner) {
  static constexpr const char* key = "orvaneOwnerGuard";
  const QVariant held = owner->property(key);
  if (held.isValid()) return held.value<std::shared_ptr<OwnerGuard>>();
  auto guard = std::make_shared<OwnerGuard>(owner);
  owner->setProperty(key, QVariant::fromValue(guard));
  QObject::connect(owner, &QObject::destroyed, [guard] { guard->release(); });
  return guard;
}

// Runs fn (with the parent's result, if any) on the guard's owner once parent has finished. The
// returned future ends with fn's result; it is cancelled when the owner is gone first or the
// parent was cancelled.
template <class T, class Fn>
auto thenOnOwner(QFuture<T> parent, const std::shared_ptr<OwnerGuard>& guard, Fn fn) {
  if (QObject* anchor = guard->anchor()) return thenOn(parent, anchor, std::move(fn));
  using R = std::decay_t<decltype(detail::callWithEnded(fn, parent))>;
  QPromise<R> gone;
  gone.start();
  gone.future().cancel();
  gone.finish();
  return gone.future();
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
