#pragma once

// Posts one notification per conflict the write-back recorded for a quivel and not yet posted,
// and the Transfer model's two notifications. One notifier per synced quivel, made with that
// quivel's mirror database and the web base URL. Responses are not handled here (see
// NotificationResponses.h): the center hands them to one process-wide handler.
//
// Main thread. Database reads and writes run on the worker pool; the returned future finishes
// once every conflict found was posted or refused and the posted ones were marked. Destroying the
// notifier stops work not yet started. Nothing here throws: a failure skips a conflict or its link.

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "app/shell/SerialRounds.h"
#include "app/state/ConflictNotifying.h"
#include "app/transfer/TransferNotifying.h"
#include "platform/desktop/Notifications.h"
#include "platform/url/URL.h"

namespace orvane {
class SyncDatabase;
}

namespace orvane::app {

class ConflictNotifier final : public QObject, public ConflictNotifying, public TransferNotifying {
  Q_OBJECT

 public:
  ConflictNotifier(std::shared_ptr<const SyncDatabase> database, url::URL webBaseURL,
                   std::shared_ptr<desktop::NotificationCenter> center);
  ~ConflictNotifier() override;

  // Posts the quivel's unnotified conflicts, oldest first, after any round already under way; each
  // one posted is marked notified.
  // Without a notification server nothing is posted and the conflicts wait for the next call.
  QFuture<void> notifyConflicts(const std::string& domain) override;

  void notifyTransferReady(const url::URL& shareURL, const url::URL& manageURL) override;
  void notifyTransferFailed(const std::string& message) override;

 private:
  void runRound(const std::string& domain, std::function<void()> finished);

  const std::shared_ptr<const SyncDatabase> database_;
  const url::URL webBaseURL_;
  const std::shared_ptr<desktop::NotificationCenter> center_;
  std::stop_source stop_;
  SerialRounds rounds_;
};

}  // namespace orvane::app
