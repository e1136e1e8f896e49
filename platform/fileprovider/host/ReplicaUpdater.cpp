/*
 * Runs the replica's updates on the updater's serial queue. signal counts each request and queues
 * runWhileAsked only when no run is queued or running; runWhileAsked repeats while signals arrived
 * during a run; runOnce chooses a change run or falls back to fullRun. The state shared with
 * signal's callers (running_, again_, stopping_, signals_) is read and written only under mutex_.
 * Every run's result goes to onRun, and any non-empty change list goes to onChanges through
 * deliver.
 */
#include "platform/fileprovider/host/ReplicaUpdater.h"

#include "platform/fileprovider/FileProviderError.h"

namespace orvane::fileprovider::host {
namespace {

// Rethrows the stored exception to test its type. Only a FileProviderError of kind
// syncAnchorExpired gives true; any other exception gives false.
bool anchorExpired(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FileProviderError& e) {
    return e.kind == FileProviderError::Kind::syncAnchorExpired;
  } catch (...) {
    return false;
  }
}

}  // namespace

ReplicaUpdater::ReplicaUpdater(std::shared_ptr<ReplicatedExtension> extension, std::shared_ptr<Replica> replica,
                               ChangesHandler onChanges, RunHandler onRun, std::chrono::milliseconds timeLimit)
    : extension_(std::move(extension)),
      replica_(std::move(replica)),
      onChanges_(std::move(onChanges)),
      onRun_(std::move(onRun)),
      context_{timeLimit, std::make_shared<FaultLog>(), {}} {
  // This signal is number 1, and with nothing running yet it queues the first run.
  signal();
}

ReplicaUpdater::~ReplicaUpdater() {
  std::lock_guard lock(mutex_);
  // Set under the lock so that any later signal queues nothing and the loop ends at its next
  // check.
  stopping_ = true;
}

std::uint64_t ReplicaUpdater::signal() {
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    number = ++signals_;
    // After stopping, the signal still gets its number, but no run is queued.
    if (stopping_) return number;
    if (running_) {
      // A run in progress absorbs the signal. Any number of signals during one run set the same
      // flag and so cause exactly one more run.
      again_ = true;
      return number;
    }
    running_ = true;
  }
  queue_.async([this] { runWhileAsked(); });
  return number;
}

void ReplicaUpdater::runWhileAsked() {
  for (;;) {
    std::uint64_t covers = 0;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        running_ = false;
        return;
      }
      // Read before the run starts, so every signal numbered up to covers came before this run
      // read the replica.
      covers = signals_;
    }
    Run run = runOnce();
    run.covers = covers;
    {
      std::lock_guard lock(mutex_);
      // A signal that came during the run, and no stop, means another run follows. Clearing
      // running_ in the same locked step makes a signal that comes just after this queue a fresh
      // run.
      run.idle = !again_ || stopping_;
      again_ = false;
      if (run.idle) running_ = false;
    }
    if (onRun_) onRun_(run);
    if (run.idle) return;
  }
}

ReplicaUpdater::Run ReplicaUpdater::runOnce() {
  const ItemIdentifier workingSetId(workingSet);
  try {
    // A replica with no anchor goes straight to a full run.
    if (auto anchor = replica_->anchor()) {
      Changes changes = listChanges(*extension_, context_, workingSetId, *anchor);
      if (!changes.error) {
        // A reply without a new anchor keeps the old one, so the next change run asks from the
        // same point.
        deliver(replica_->applyChanges(changes.updated, changes.deleted, changes.anchor.value_or(*anchor)));
        return Run{Run::Kind::changes, nullptr};
      }
      // An expired anchor falls through to a full run. Any other error ends the run as a change
      // run carrying that error, with nothing applied.
      if (!anchorExpired(changes.error)) return Run{Run::Kind::changes, changes.error};
    }
    return fullRun();
  } catch (...) {
    // A throw from the extension calls or the replica becomes the run's error instead of leaving
    // the queue's task.
    return Run{Run::Kind::changes, std::current_exception()};
  }
}

ReplicaUpdater::Run ReplicaUpdater::fullRun() {
  const ItemIdentifier workingSetId(workingSet);
  try {
    // The anchor before the listing: a change made while the listing runs is then reported
    // again by the next change run instead of being lost between the two.
    AnchorReply anchor = callCurrentSyncAnchor(*extension_, context_, workingSetId);
    if (anchor.error) return Run{Run::Kind::full, anchor.error};
    Listing listing = listContainer(*extension_, context_, workingSetId, initialPageSortedByName());
    if (listing.error) return Run{Run::Kind::full, listing.error};
    ItemReply root = callItem(*extension_, context_, std::string(rootContainer));
    if (root.error) return Run{Run::Kind::full, root.error};
    std::vector<ItemPtr> items;
    items.reserve(listing.items.size() + 1);
    // The root's item goes first when the reply has one; a reply with neither item nor error
    // leaves it out.
    if (root.item) items.push_back(root.item);
    items.insert(items.end(), listing.items.begin(), listing.items.end());
    deliver(replica_->replaceWorkingSet(items, anchor.anchor));
    return Run{Run::Kind::full, nullptr};
  } catch (...) {
    return Run{Run::Kind::full, std::current_exception()};
  }
}

void ReplicaUpdater::deliver(const ReplicaChanges& changes) const {
  // An empty change list reaches no handler, and a missing handler is skipped.
  if (!changes.empty() && onChanges_) onChanges_(changes);
}

}  // namespace orvane::fileprovider::host
