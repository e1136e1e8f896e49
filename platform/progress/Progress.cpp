/*
 * Keeps each node's counts under its own mutex and passes changes upward. Every mutator updates
 * under the lock and calls reportToParentLocked. That call collects observers into a Reports list
 * and, when the fraction moved or the node finished, calls the parent's childDidChange while still
 * holding the child's lock. The parent locks itself, updates the child's entry and reports further
 * up. The collected observers run through deliver only after every lock is released. Cancellation
 * goes downward: each node copies its children under the lock, then cancels them with no lock
 * held.
 */
#include "platform/progress/Progress.h"

#include <algorithm>
#include <limits>

namespace orvane::progress {

namespace {

// Unit counts are caller-chosen 64-bit numbers; a sum that would overflow sticks at the limit.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // __builtin_add_overflow stores the wrapped sum and returns true on overflow.
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // The clamp follows b's sign: max + 1 gives max, and min + (-1) gives min.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

ProgressError::ProgressError(Kind k, std::string d) : kind(k), detail(std::move(d)) {}

std::shared_ptr<Progress> Progress::make(std::int64_t totalUnitCount) {
  // The constructor is private, so every node lives in a shared_ptr, as addChild needs for
  // shared_from_this and weak_from_this.
  return std::shared_ptr<Progress>(new Progress(totalUnitCount));
}

Progress::Progress(std::int64_t totalUnitCount) : total_(totalUnitCount) {}

std::int64_t Progress::totalUnitCount() const {
  std::lock_guard lock(mutex_);
  return total_;
}

void Progress::setTotalUnitCount(std::int64_t total) {
  Reports reports;
  {
    std::lock_guard lock(mutex_);
    total_ = total;
    reportToParentLocked(reports);
  }
  deliver(reports);
}

std::int64_t Progress::completedUnitCount() const {
  std::lock_guard lock(mutex_);
  return completed_;
}

void Progress::setCompletedUnitCount(std::int64_t completed) {
  Reports reports;
  {
    std::lock_guard lock(mutex_);
    // Overwrites completed_, including units already added from finished children.
    completed_ = completed;
    reportToParentLocked(reports);
  }
  deliver(reports);
}

void Progress::addCompletedUnitCount(std::int64_t delta) {
  Reports reports;
  {
    std::lock_guard lock(mutex_);
    completed_ = saturatingAdd(completed_, delta);
    reportToParentLocked(reports);
  }
  deliver(reports);
}

bool Progress::isIndeterminate() const {
  std::lock_guard lock(mutex_);
  return total_ < 0;
}

bool Progress::isFinished() const {
  std::lock_guard lock(mutex_);
  return finishedLocked();
}

bool Progress::waitUntilFinished(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate is re-checked after each wake-up, and its last value is returned.
  return finishedChanged_.wait_for(lock, limit, [this] { return finishedLocked(); });
}

double Progress::fractionCompleted() const {
  std::lock_guard lock(mutex_);
  return fractionLocked();
}

void Progress::addChild(const std::shared_ptr<Progress>& child, std::int64_t pendingUnitCount) {
  Reports reports;
  // Both arguments are checked before any lock is taken or any state changes.
  if (pendingUnitCount < 0) {
    throw ProgressError(ProgressError::Kind::invalidPendingUnitCount,
                        "pending unit count " + std::to_string(pendingUnitCount) + " is negative");
  }
  if (!child) throw ProgressError(ProgressError::Kind::invalidChild, "no child progress given");
  // Walked one node at a time, never holding two locks, so the walk itself cannot deadlock.
  for (auto node = shared_from_this(); node; node = node->parentSnapshot()) {
    if (node == child) {
      throw ProgressError(ProgressError::Kind::invalidChild, "the child is this progress or one of its ancestors");
    }
  }
  {
    // Child before parent: the same order in which every update climbs the tree.
    std::lock_guard childLock(child->mutex_);
    // Checked and marked under the child's lock, so two concurrent addChild calls cannot both
    // attach it. A child that finishes at once stays marked.
    if (child->attached_) throw ProgressError(ProgressError::Kind::invalidChild, "the child already has a parent");
    child->attached_ = true;
    const bool finished = child->finishedLocked();
    const double fraction = child->fractionLocked();

    std::lock_guard lock(mutex_);
    // A finished child counts at once and gets no parent link. For example, pending 5 adds 5 to
    // completed_.
    if (finished) {
      completed_ = saturatingAdd(completed_, pendingUnitCount);
    } else {
      child->parent_ = weak_from_this();
      // Seeded so the child's next report goes up only if its fraction moves.
      child->reportedFraction_ = fraction;
      children_.push_back(Child{child, pendingUnitCount, fraction});
    }
    reportToParentLocked(reports);
  }
  deliver(reports);
  // Checked after the child is listed: a concurrent cancel() either sees it or is seen here.
  if (isCancelled()) child->cancel();
}

void Progress::cancel() {
  // Only the first request takes effect; stop callbacks run here, before the children are
  // cancelled.
  stopSource_.request_stop();
  std::vector<std::shared_ptr<Progress>> children;
  {
    std::lock_guard lock(mutex_);
    children.reserve(children_.size());
    // Copied under the lock, then cancelled without it, so stop callbacks may call back into the
    // tree.
    for (const auto& c : children_) children.push_back(c.node);
  }
  for (const auto& c : children) c->cancel();
}

bool Progress::isCancelled() const { return stopSource_.stop_requested(); }

std::stop_token Progress::stopToken() const { return stopSource_.get_token(); }

// A total of 0 or below is never finished, whatever completed_ is.
bool Progress::finishedLocked() const { return total_ > 0 && completed_ >= total_; }

double Progress::fractionLocked() const {
  if (total_ <= 0) return 0;
  double done = static_cast<double>(completed_);
  // Example: total 10, completed 2, one child with pending 4 at 0.5 gives (2 + 2) / 10 = 0.4.
  for (const auto& c : children_) done += static_cast<double>(c.pendingUnitCount) * c.fraction;
  // Clamped because completed units may exceed the total.
  return std::clamp(done / static_cast<double>(total_), 0.0, 1.0);
}

std::shared_ptr<Progress> Progress::parentSnapshot() const {
  std::lock_guard lock(mutex_);
  return parent_.lock();
}

void Progress::setChangeObserver(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void Progress::deliver(const Reports& reports) {
  for (const auto& report : reports) report();
}

void Progress::reportToParentLocked(Reports& reports) {
  // Waiters are woken on every report while finished, not only the first.
  if (finishedLocked()) finishedChanged_.notify_all();
  if (observer_) reports.push_back(observer_);
  const auto parent = parent_.lock();
  if (!parent) return;
  const bool finished = finishedLocked();
  const double fraction = fractionLocked();
  // An unfinished node whose fraction did not move stops the climb here. A finished node reports
  // once, and the reset below keeps later changes from moving the parent.
  if (!finished && fraction == reportedFraction_) return;
  reportedFraction_ = fraction;
  if (finished) parent_.reset();  // a finished child no longer moves its parent
  // Called with this node's lock held; the parent then locks its own, so locks are always taken
  // child before parent.
  parent->childDidChange(this, fraction, finished, reports);
}

void Progress::childDidChange(const Progress* child, double fraction, bool finished, Reports& reports) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(children_.begin(), children_.end(),
                               [child](const Child& c) { return c.node.get() == child; });
  // A child not in the list is ignored, and nothing is reported further.
  if (it == children_.end()) return;
  if (finished) {
    // Example: pending 4 adds 4 to completed_, and the entry is removed, so fractionLocked no
    // longer counts it.
    completed_ = saturatingAdd(completed_, it->pendingUnitCount);
    children_.erase(it);
  } else {
    it->fraction = fraction;
  }
  reportToParentLocked(reports);
}

}  // namespace orvane::progress
