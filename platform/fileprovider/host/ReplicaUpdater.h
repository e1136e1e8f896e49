#pragma once

// Keeps one domain's replica current by enumerating the extension's working set, as the system
// does. A run enumerates the changes since the replica's anchor (every page, while more are
// coming) and applies them in one transaction; a replica without an anchor, or an anchor the
// extension calls expired, gets a full run instead: the current anchor, then the whole working
// set and the root container's item, which replace what the replica holds. A run that fails
// applies nothing and leaves the anchor where it was; the next signal tries again.
//
// Construction starts the first run. signal() (an enumerator signal or an error-resolved signal)
// asks for another: one run at a time, and any number of signals during a run make exactly one
// more. Runs happen on the updater's own thread, so no caller ever waits for the extension.
//
// Each applied run's change list, when not empty, goes to onChanges; every run's end goes to
// onRun. Both are called on the updater's thread and must not destroy the updater.
//
// The destructor lets a running run end (each extension call waits at most the time limit),
// starts no other, and returns when the thread is done. The extension and replica are shared
// with the host; the updater keeps them alive while it runs.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/concurrency/SerialQueue.h"
#include "platform/fileprovider/ReplicatedExtension.h"
#include "platform/fileprovider/host/Calls.h"
#include "platform/fileprovider/host/Replica.h"

namespace orvane::fileprovider::host {

class ReplicaUpdater {
 public:
  struct Run {
    enum class Kind { full, changes };
    Kind kind = Kind::changes;  // what the run ended as: an expired anchor makes a change run full
    std::exception_ptr error;   // the extension's or the replica's; null when the run applied
    bool idle = true;           // no signal came during the run, so no other run follows it
    std::uint64_t covers = 0;   // every signal up to this number came before the run started
  };
  using ChangesHandler = std::function<void(const ReplicaChanges&)>;
  using RunHandler = std::function<void(const Run&)>;

  ReplicaUpdater(std::shared_ptr<ReplicatedExtension> extension, std::shared_ptr<Replica> replica,
                 ChangesHandler onChanges, RunHandler onRun = {},
                 std::chrono::milliseconds timeLimit = std::chrono::seconds(60));
  ~ReplicaUpdater();
  ReplicaUpdater(const ReplicaUpdater&) = delete;
  ReplicaUpdater& operator=(const ReplicaUpdater&) = delete;

  // Returns at once with the signal's number (the first, made by construction, is 1); any thread.
  // A run whose covers is at least that number saw everything that happened before the call.
  std::uint64_t signal();

 private:
  void runWhileAsked();
  Run runOnce();
  Run fullRun();
  void deliver(const ReplicaChanges& changes) const;

  const std::shared_ptr<ReplicatedExtension> extension_;
  const std::shared_ptr<Replica> replica_;
  const ChangesHandler onChanges_;
  const RunHandler onRun_;
  const CallContext context_;

  std::mutex mutex_;  // guards the fields below
  bool running_ = false;  // a run is queued or running
  bool again_ = false;    // a signal came during the run
  bool stopping_ = false;
  std::uint64_t signals_ = 0;  // signals so far

  // Last, so it drains (and its thread ends) before the fields its bodies use go.
  SerialQueue queue_{"replica-update"};
};

}  // namespace orvane::fileprovider::host
