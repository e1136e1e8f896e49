// The listing, the pull and the judgement of a failed pull.

#include <QPointer>

#include "app/state/AppStateLog.h"
#include "app/state/AsyncSteps.h"
#include "app/state/SyncCoordinator.h"
#include "app/state/SyncCoordinatorKitCalls.h"
#include "kit/sync/FeedIngestor.h"
#include "platform/concurrency/Cancellation.h"
#include "platform/log/Log.h"

namespace orvane::app {
namespace {

// hadCursor means a cursor was already stored and neither the wipe nor the listing ran.
enum class Listing { hadCursor, listed };

}  // namespace

void SyncCoordinator::bootstrapIfNeeded(const Ids& ids, std::stop_token stop, std::function<void()> done) {
  runKit<Listing>(
      stop,
      [database = database_, service = bootstrapService_, ids](std::stop_token stop) {
        // With a stored cursor nothing is wiped or listed.
        if (database->cursor(ids.domainId)) return Listing::hadCursor;
        // A listing that did not finish left what it had seen, some of which the service may have
        // deleted since: the listing starts over from an empty mirror, as after an expired cursor.
        database->wipeMirror(ids.domainId);
        service.bootstrap(ids.domainId, ids.quivelId, stop);
        return Listing::listed;
      },
      [this, ids, done = std::move(done)](Outcome<Listing> outcome) {
        // done is called on every branch, so the caller's listing step always ends.
        if (outcome.error) {
          // No cursor is stored, so the next pull lists again.
          recordFailure(outcome.error);
          syncLog().error("orvane sync: initial bootstrap failed for domain " + ids.domainId +
                         ", will retry: " + log::errorText(outcome.error));
          done();
        } else if (*outcome.value == Listing::hadCursor) {
          done();
        } else {
          listingSucceeded(ids, done);
        }
      });
}

// A wipe failure comes back as the value and a listing failure as the thrown error, so only the
// listing failure goes through recordFailure and its counting.
void SyncCoordinator::recoverFromExpiredCursor(const Ids& ids, std::stop_token stop, std::function<void()> done) {
  // Only the mirror goes: conflicts, resume rows, write-back rows, drafts and the domain row stay.
  runKit<std::exception_ptr>(
      stop,
      [database = database_, service = bootstrapService_, ids](std::stop_token stop) -> std::exception_ptr {
        try {
          database->wipeMirror(ids.domainId);
        } catch (...) {
          return std::current_exception();
        }
        service.bootstrap(ids.domainId, ids.quivelId, stop);
        return nullptr;
      },
      [this, ids, done = std::move(done)](Outcome<std::exception_ptr> outcome) {
        // A failed wipe is only logged: no message is set and no count changes, and no listing is
        // attempted.
        if (outcome.value && *outcome.value) {
          syncLog().error("orvane sync: wipe failed during cursor-expiry recovery for domain " + ids.domainId + ": " +
                         log::errorText(*outcome.value));
          done();
        } else if (outcome.error) {
          recordFailure(outcome.error);
          syncLog().error("orvane sync: re-bootstrap failed after cursor expiry for domain " + ids.domainId +
                         ", will retry: " + log::errorText(outcome.error));
          done();
        } else {
          listingSucceeded(ids, done);
        }
      });
}

// Clears the waiting flag and the generic count, then reports the listed containers as changed; if
// the container lookup throws, only the root container is reported.
void SyncCoordinator::listingSucceeded(const Ids& ids, std::function<void()> done) {
  isWaitingForConnection_ = false;
  consecutiveGenericFailures_ = 0;
  // The empty stop token lets the lookup finish even after the task stops; runKit still drops the
  // result if the generation moved.
  runKit<std::set<std::string>>(
      std::stop_token{},
      [database = database_, domainId = ids.domainId](std::stop_token) { return containerIds(*database, domainId); },
      [this, ids, done = std::move(done)](Outcome<std::set<std::string>> containers) {
        IngestSummary summary;
        summary.changedParentIds = !containers.error ? std::move(*containers.value)
                                                   : std::set<std::string>{std::string(FeedIngestor::rootContainerId)};
        // An applied count of one marks the summary as a change for the owner.
        summary.appliedCount = 1;
        // onChanges_ may stop or restart the coordinator, which moves generation_; the conflict
        // step is then skipped and done is never called.
        const std::uint64_t generation = generation_;
        if (onChanges_) onChanges_(summary);
        if (generation != generation_) return;
        notifyConflictsThen(ids.domainId, done);
      });
}

// then runs once the notifier's future ends, only while the coordinator exists and the generation
// is unchanged.
void SyncCoordinator::notifyConflictsThen(const std::string& domainId, std::function<void()> then) {
  const std::uint64_t generation = generation_;
  QPointer<SyncCoordinator> self(this);
  // A notifier that ends its future cancelled still ends the step, or a pull waiting on it would
  // keep its flag set for good.
  auto next = [self, generation, then = std::move(then)] {
    if (self && generation == self->generation_) then();
  };
  afterEnd(conflictNotifier_->notifyConflicts(domainId), this, next);
}

// isSyncInFlight_ stays set until pullSucceeded or pullFailed calls done. The time is read once
// here, so the drain, the prune and the write-back count share one cutoff.
void SyncCoordinator::pullOnce(const TaskRef& task, const ChangeFeedClient& client, const Ids& ids,
                               std::function<void(bool)> done) {
  isSyncInFlight_ = true;
  recomputeStatus();
  // The database is read and written on the worker pool, the activity recorded here.
  runKit<PulledChanges>(
      taskStop_.get_token(),
      [client, database = database_, domainId = ids.domainId, now = clock_->wallNow()](std::stop_token stop) {
        PulledChanges changes;
        // Uploads are drained before the pull, so they are counted even when the pull fails.
        changes.uploadedLocally = drainLocalUploads(*database, domainId, now);
        try {
          changes.summary = client.pull(stop);
        } catch (...) {
          // The pull's error travels inside the value, keeping the upload count with it.
          changes.error = std::current_exception();
          return changes;
        }
        changes.writtenBackLocally =
            countWrittenBackLocally(*database, changes.summary.appliedEntityIds, domainId, now);
        return changes;
      },
      [this, task, ids, done = std::move(done)](Outcome<PulledChanges> outcome) {
        // An error here came from outside the caught pull, so no upload count is available to
        // record.
        if (outcome.error) return pullFailed(task, outcome.error, ids, done);
        recordLocalUploads(outcome.value->uploadedLocally);
        if (outcome.value->error)
          pullFailed(task, outcome.value->error, ids, done);
        else
          pullSucceeded(*outcome.value, ids, done);
      });
}

// Resets both failure counts, stamps the sync time and clears the waiting flag. onRecovered_ runs
// only when an error message was showing.
void SyncCoordinator::pullSucceeded(const PulledChanges& changes, const Ids& ids, std::function<void(bool)> done) {
  const IngestSummary& summary = changes.summary;
  syncLog().notice("orvane sync: pull ok domain=" + ids.domainId + " applied=" + std::to_string(summary.appliedCount) +
                  " parked=" + std::to_string(summary.parkedCount) + " dropped=" +
                  std::to_string(summary.droppedCount) + " failed=" + std::to_string(summary.failedCount) +
                  " parents=" + std::to_string(summary.changedParentIds.size()));
  consecutiveCursorExpiries_ = 0;
  consecutiveGenericFailures_ = 0;
  setLastSyncedAt(clock_->wallNow());
  isWaitingForConnection_ = false;
  // Either callback may move the generation; the method then returns without recording activity or
  // calling done.
  const std::uint64_t generation = generation_;
  if (lastError_) {
    setLastError(std::nullopt);
    if (onRecovered_) onRecovered_();
  }
  if (onChanges_ && generation == generation_) onChanges_(summary);
  if (generation != generation_) return;
  // Web updates are recorded before the conflict notifier runs; done(true) only after it ends.
  recordWebUpdates(summary.appliedCount, changes.writtenBackLocally);
  notifyConflictsThen(ids.domainId, [this, done = std::move(done)] {
    isSyncInFlight_ = false;
    recomputeStatus();
    done(true);
  });
}

void SyncCoordinator::pullFailed(const TaskRef& task, std::exception_ptr error, const Ids& ids,
                                 std::function<void(bool)> done) {
  // Every way out goes through finish, which clears isSyncInFlight_; goOn false ends the poll
  // loop.
  auto finish = [this, done = std::move(done)](bool goOn) {
    isSyncInFlight_ = false;
    recomputeStatus();
    done(goOn);
  };
  // Pages applied before the failure stay applied: the owner still signals what they changed.
  try {
    std::rethrow_exception(error);
  } catch (const PartialPullError& partial) {
    // The partial error is unwrapped to its cause, which is judged below like a whole failure.
    error = partial.cause;
    const std::uint64_t generation = generation_;
    if (onChanges_) onChanges_(partial.applied);
    // A callback that moved the generation ends the failure here, without calling finish.
    if (generation != generation_) return;
  } catch (...) {
  }

  try {
    std::rethrow_exception(error);
  } catch (const OrvaneAPIRequestError& e) {
    // The loop goes on, but the message set here stops poke from starting pulls; counters are left
    // as they are.
    if (e.kind == OrvaneAPIRequestError::Kind::sessionExpired) {
      syncLog().error("orvane sync: session expired for domain " + ids.domainId + " \u2014 sign-in required");
      setLastError(std::string(sessionExpiredMessage));
      finish(true);
      return;
    }
  } catch (const ChangeFeedError& e) {
    if (e.kind == ChangeFeedError::Kind::noCursor) {
      syncLog().notice("orvane sync: no cursor persisted for domain " + ids.domainId + ", bootstrapping");
      // The listingBegins value is held by the callback until the listing finishes.
      bootstrapIfNeeded(ids, taskStop_.get_token(),
                        [finish, listing = listingBegins(taskStop_.get_token())] { finish(true); });
      return;
    }
    // Any ChangeFeedError kind other than noCursor is treated as an expired cursor.
    syncLog().notice("orvane sync: cursor expired for domain " + ids.domainId + ", wiping and re-bootstrapping");
    ++consecutiveCursorExpiries_;
    // With maxConsecutiveCursorExpiries at 3, the first two expiries in a row wipe and list again,
    // and the third sets the message and ends the loop; a successful pull resets the count.
    if (consecutiveCursorExpiries_ < maxConsecutiveCursorExpiries) {
      recoverFromExpiredCursor(ids, taskStop_.get_token(),
                               [finish, listing = listingBegins(taskStop_.get_token())] { finish(true); });
      return;
    }
    const std::string message = cursorKeptExpiringMessage(consecutiveCursorExpiries_);
    syncLog().error("orvane sync: pausing poll loop for domain " + ids.domainId + " \u2014 " + message);
    setLastError(message);
    finish(false);
    return;
  } catch (...) {
  }

  // Only counted errors reach the waiting flag and the generic count; a stop ends the loop, an
  // ignored cancellation goes on.
  switch (classifyPullError(task, error, ids.domainId)) {
    case PullErrorClass::stop: finish(false); return;
    case PullErrorClass::ignore: finish(true); return;
    case PullErrorClass::count: break;
  }
  isWaitingForConnection_ = isNetworkError(error);
  if (!isWaitingForConnection_) countGenericFailure();
  syncLog().error("orvane sync: pull failed for domain " + ids.domainId +
                 ", will retry next tick: " + log::errorText(error));
  finish(true);
}

}  // namespace orvane::app
