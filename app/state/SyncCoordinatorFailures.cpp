// What failures do to the coordinator's counters, flags and message, and the activity entries.

#include <algorithm>

#include "app/state/AppStateLog.h"
#include "app/state/RecentActivity.h"
#include "app/state/SyncCoordinator.h"
#include "kit/sync/Timestamp.h"
#include "platform/concurrency/Cancellation.h"
#include "platform/http/URLError.h"
#include "platform/log/Log.h"

namespace orvane::app {
namespace {

// Entities written back from here this recently are reported as uploads, not as web updates.
constexpr std::chrono::seconds localWriteBackWindow{120};

// Rethrows to test the dynamic type; only an OrvaneAPIRequestError of kind sessionExpired answers
// true, and anything else, including other request error kinds, answers false.
bool isSessionExpiry(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const OrvaneAPIRequestError& e) {
    return e.kind == OrvaneAPIRequestError::Kind::sessionExpired;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Only these six URLError codes count as a lost connection; cancelled and every other code, and
// any other exception type, answer false and so go down the counted path.
bool SyncCoordinator::isNetworkError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const http::URLError& e) {
    switch (e.code) {
      case http::URLError::notConnectedToInternet:
      case http::URLError::networkConnectionLost:
      case http::URLError::timedOut:
      case http::URLError::cannotConnectToHost:
      case http::URLError::cannotFindHost:
      case http::URLError::dnsLookupFailed: return true;
      default: return false;
    }
  } catch (...) {
    return false;
  }
}

// A session expiry sets its message and returns before touching the waiting flag or the generic
// count, so it neither pauses on a connection nor counts toward repeated failure.
void SyncCoordinator::recordFailure(const std::exception_ptr& error) {
  if (isSessionExpiry(error)) {
    setLastError(std::string(sessionExpiredMessage));
    recomputeStatus();
    return;
  }
  // A generic failure also clears the waiting flag, so the status stops showing a connection wait.
  isWaitingForConnection_ = isNetworkError(error);
  // A network error neither counts nor resets the count.
  if (!isWaitingForConnection_) countGenericFailure();
  recomputeStatus();
}

// With maxConsecutiveGenericFailures at 3, the third failure in a row sets the message and each
// later one sets it again; only listingSucceeded and pullSucceeded put the count back to zero.
void SyncCoordinator::countGenericFailure() {
  ++consecutiveGenericFailures_;
  if (consecutiveGenericFailures_ >= maxConsecutiveGenericFailures) setLastError(std::string(failingRepeatedlyMessage));
}

SyncCoordinator::PullErrorClass SyncCoordinator::classifyPullError(const TaskRef& task,
                                                                   const std::exception_ptr& error,
                                                                   const std::string& domainId) {
  // A superseded task stops at once, whatever the error; isCancelled compares the task's id with
  // the current poll or poke id.
  if (isCancelled(task)) return PullErrorClass::stop;
  bool cancelled = false;
  try {
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    cancelled = true;
  } catch (const http::URLError& e) {
    cancelled = e.code == http::URLError::cancelled;
  } catch (...) {
  }
  // Any error that is neither a CancellationError nor a cancelled URLError counts.
  if (!cancelled) return PullErrorClass::count;
  syncLog().notice("orvane sync: pull cancelled for domain " + domainId + " (not counted)");
  return PullErrorClass::ignore;
}

// Entries run newest first. The list is copied, changed, then handed to setRecentActivity whole;
// with a limit of 20 and 20 entries, the insert makes 21 and the resize drops the oldest.
void SyncCoordinator::appendActivity(std::string text, ActivityDirection direction) {
  ActivityList list = recentActivity_;
  list.insert(list.begin(), ActivityEntry{std::move(text), clock_->wallNow(), direction});
  if (list.size() > recentActivityLimit) list.resize(recentActivityLimit);
  setRecentActivity(std::move(list));
}

// Runs on the worker pool from pullOnce. A failing drain reports zero uploads, and the prune still
// runs; it removes write-back rows older than now minus the 120 second window, the same cutoff
// countWrittenBackLocally uses.
int SyncCoordinator::drainLocalUploads(const SyncDatabase& database, const std::string& domainId,
                                       std::chrono::system_clock::time_point now) {
  int uploaded = 0;
  try {
    uploaded = database.drainPendingLocalWriteBackCount(domainId, iso8601(now));
  } catch (...) {
  }
  try {
    database.pruneExpiredLocalWriteBacks(domainId, iso8601(now - localWriteBackWindow));
  } catch (...) {
  }
  return uploaded;
}

void SyncCoordinator::recordLocalUploads(int uploaded) {
  if (uploaded > 0) appendActivity(uploadedActivityText(uploaded), ActivityDirection::toOrvane);
}

// An applied entity counts when the database holds a local write-back for it since now minus 120
// seconds; a lookup that throws counts as not written back, so that entity is reported as a web
// update.
std::int64_t SyncCoordinator::countWrittenBackLocally(const SyncDatabase& database,
                                                      const std::vector<std::string>& appliedEntityIds,
                                                      const std::string& domainId,
                                                      std::chrono::system_clock::time_point now) {
  const std::string cutoff = iso8601(now - localWriteBackWindow);
  return std::count_if(appliedEntityIds.begin(), appliedEntityIds.end(), [&](const std::string& id) {
    try {
      return database.wasRecentlyWrittenBackLocally(id, domainId, cutoff);
    } catch (...) {
      return false;
    }
  });
}

// With 5 applied and 2 written back locally, 3 are reported from the web; zero or a negative
// difference adds no entry.
void SyncCoordinator::recordWebUpdates(std::int64_t appliedCount, std::int64_t writtenBackLocally) {
  const std::int64_t fromWeb = appliedCount - writtenBackLocally;
  if (fromWeb >= 1) appendActivity(webUpdateActivityText(fromWeb), ActivityDirection::fromWeb);
}

}  // namespace orvane::app
