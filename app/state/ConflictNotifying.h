#pragma once

// What a sync coordinator asks of the conflict notifications: after each successful pull or
// listing, post a notification for every conflict of the quivel that was not notified yet. Each
// coordinator has its own notifier. The default does nothing; the desktop shell fills it.
//
// Main thread only. The returned future finishes once the notifications were handed over; a real
// notifier reads the mirror on a worker, never on the main thread.

#include <QFuture>
#include <string>

namespace orvane::app {

class ConflictNotifying {
 public:
  virtual ~ConflictNotifying() = default;
  virtual QFuture<void> notifyConflicts(const std::string& domain) = 0;
};

class NoConflictNotifier final : public ConflictNotifying {
 public:
  QFuture<void> notifyConflicts(const std::string&) override { return QtFuture::makeReadyFuture(); }
};

}  // namespace orvane::app
