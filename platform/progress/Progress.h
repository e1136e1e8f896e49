#pragma once

// A tree of progress objects for long operations (uploads, downloads, batches). A child is
// attached to a parent with a number of the parent's units that it stands for ("pending units");
// as the child advances, the parent counts that share of them, and once the child finishes the
// parent adds all of them to its completed units and lets the child go. Cancelling a node cancels
// its whole subtree; work observes it through a stop token.
//
// Thread safety: every operation may be called from any thread. Each node has its own mutex.
// Updates flow upwards only (a child holds its own lock while it reports to its parent), and
// nothing that holds a node's lock ever locks a node below it, so parent and child updates
// cannot deadlock. Cancellation runs with no lock held.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace orvane::progress {

class ProgressError : public std::exception {
 public:
  enum class Kind {
    invalidPendingUnitCount,  // a negative number of pending units
    invalidChild,             // no child, a child that already has a parent, or one that would close a cycle
  };
  ProgressError(Kind kind, std::string detail);
  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
};

class Progress : public std::enable_shared_from_this<Progress> {
 public:
  // A total below 0 means indeterminate. A node is finished once its total is above 0 and its
  // completed units reach it, so a fresh node (total 0) never counts as finished.
  static std::shared_ptr<Progress> make(std::int64_t totalUnitCount = 0);

  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  std::int64_t totalUnitCount() const;
  void setTotalUnitCount(std::int64_t total);

  // The node's own units plus the pending units of children that finished; children still
  // running show only in fractionCompleted().
  std::int64_t completedUnitCount() const;
  void setCompletedUnitCount(std::int64_t completed);
  // One atomic step, so concurrent workers never lose a count.
  void addCompletedUnitCount(std::int64_t delta);

  bool isIndeterminate() const;
  bool isFinished() const;
  // For an observer that must see the work end (the system showing the progress): blocks until
  // the node is finished or the limit has passed; true when finished.
  bool waitUntilFinished(std::chrono::milliseconds limit) const;

  // (completed + the running children's pending units times their fractions) / total, within
  // 0 and 1; 0 while the total is 0 or indeterminate.
  double fractionCompleted() const;

  // Attaches child for pendingUnitCount of this node's units. A child attaches at most once;
  // one that is already finished counts at once; one attached to a cancelled node is cancelled.
  void addChild(const std::shared_ptr<Progress>& child, std::int64_t pendingUnitCount);

  // Called after anything that may have moved this node's fraction or finished it, its children's
  // reports included, on the thread that made the change and with no lock held, so it may call
  // back into the tree. A new observer replaces the old one; null removes it. A report already
  // under way when the observer is replaced may still reach the old one.
  void setChangeObserver(std::function<void()> observer);

  // Cancels this node and its subtree; callbacks registered on the stop token run on the
  // calling thread before this returns. Cancelling twice does nothing more.
  void cancel();
  bool isCancelled() const;
  // Register a std::stop_callback on it to abort running work (a transfer) when cancelled.
  std::stop_token stopToken() const;

 private:
  explicit Progress(std::int64_t totalUnitCount);

  struct Child {
    std::shared_ptr<Progress> node;
    std::int64_t pendingUnitCount;
    double fraction;
  };

  // Observers to call once every lock is released.
  using Reports = std::vector<std::function<void()>>;
  static void deliver(const Reports& reports);

  bool finishedLocked() const;
  double fractionLocked() const;
  std::shared_ptr<Progress> parentSnapshot() const;
  // Called with mutex_ held after anything that may move this node's fraction: wakes the
  // waiters once finished and reports to the parent.
  void reportToParentLocked(Reports& reports);
  void childDidChange(const Progress* child, double fraction, bool finished, Reports& reports);

  mutable std::mutex mutex_;
  mutable std::condition_variable finishedChanged_;  // with mutex_; notified once finished
  std::int64_t total_;
  std::int64_t completed_ = 0;
  std::vector<Child> children_;
  std::weak_ptr<Progress> parent_;
  bool attached_ = false;
  double reportedFraction_ = 0;
  std::function<void()> observer_;
  std::stop_source stopSource_;
};

}  // namespace orvane::progress
