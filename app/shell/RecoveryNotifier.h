#pragma once

// Tells the user, once, that the file provider put something in the recovery folder: one
// notification per notice the host left (RecoveryNotices.h), posted at start and whenever the
// host's signal arrives; each notice the notification server took is removed, so it is never told
// again. Without a notification server the notices wait for the next round.
//
// Main thread. Reading and removing notices runs on the worker pool; the returned future
// finishes once every notice found was posted or refused and the posted ones were removed.
// Nothing here throws: a failure leaves the notice for the next round.

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "app/shell/SerialRounds.h"
#include "platform/desktop/Notifications.h"
#include "platform/distributed/Observation.h"
#include "platform/fileprovider/host/RecoveryNotices.h"

namespace orvane::app {

class RecoveryNotifier final : public QObject {
  Q_OBJECT

 public:
  RecoveryNotifier(fileprovider::host::RecoveryNotices notices, std::shared_ptr<desktop::NotificationCenter> center);
  ~RecoveryNotifier() override;

  // Posts the notices waiting now (after any round already under way).
  QFuture<void> notifyPending();
  // From now on, posts them whenever the host signals in the container's signals folder (and once now).
  void watch(const std::filesystem::path& signalContainer);

 private:
  void runRound(std::function<void()> finished);

  const fileprovider::host::RecoveryNotices notices_;
  const std::shared_ptr<desktop::NotificationCenter> center_;
  std::optional<distributed::Observation> signal_;
  std::stop_source stop_;
  SerialRounds rounds_;
};

}  // namespace orvane::app
