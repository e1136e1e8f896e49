/*
 * Posts one notification per pending recovery notice and removes the notices the server took.
 * notifyPending queues a round through SerialRounds. runRound gathers notices on the worker pool,
 * posts them on the main thread through postRound, then removes the posted ones on the pool before
 * calling finished. watch adds a signal observation that queues further rounds onto the main
 * thread.
 */
#include "app/shell/RecoveryNotifier.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <string>
#include <vector>

#include "app/shell/NotificationRound.h"
#include "app/shell/NotificationTexts.h"
#include "app/state/AsyncSteps.h"
#include "platform/distributed/NotificationCenter.h"
#include "platform/log/Log.h"

namespace orvane::app {
namespace {

const log::Logger& recoveryLog() {
  static const log::Logger instance("app.orvane.desktop", "recovery-notifier");
  return instance;
}

// Worker thread: what to post, oldest notice first.
std::vector<RoundEntry> gatherNotices(const fileprovider::host::RecoveryNotices& notices, std::stop_token stop) {
  std::vector<RoundEntry> out;
  for (const auto& notice : notices.pending()) {
    if (stop.stop_requested()) break;
    std::error_code unknown;
    // A failed directory check leaves folder false, so the notice is still posted, with the texts
    // for a file.
    const bool folder = std::filesystem::is_directory(notice.kept, unknown);
    const auto texts = notification::recoveryTexts(notice.kept, folder);
    // Each entry pairs the host's notice identifier, which removal uses, with a notification
    // identifier built from it.
    out.push_back({notice.identifier, {"recovery-" + notice.identifier, texts.title, texts.body, {}, {}}});
  }
  return out;
}

}  // namespace

RecoveryNotifier::RecoveryNotifier(fileprovider::host::RecoveryNotices notices,
                                   std::shared_ptr<desktop::NotificationCenter> center)
    : notices_(std::move(notices)), center_(std::move(center)) {}

RecoveryNotifier::~RecoveryNotifier() {
  // Ending the observation stops new signals. The stop request makes a gather still running on the
  // pool break off between notices.
  signal_.reset();
  stop_.request_stop();
}

QFuture<void> RecoveryNotifier::notifyPending() {
  return rounds_.request({}, [this](std::function<void()> finished) { runRound(std::move(finished)); });
}

void RecoveryNotifier::runRound(std::function<void()> finished) {
  auto read = QtConcurrent::run(
      [notices = notices_, stop = stop_.get_token()] { return gatherNotices(notices, stop); });
  thenOn(read, this, [this, finished](QFuture<std::vector<RoundEntry>> gathered) {
    // A cancelled gather counts as nothing found. An empty list or an unavailable server finishes
    // the round at once, leaving the notices for the next round.
    const auto pending = gathered.isCanceled() ? std::vector<RoundEntry>() : gathered.result();
    if (pending.empty() || !center_->isAvailable()) {
      finished();
      return;
    }
    postRound(
        *center_, pending,
        [](const std::string& id) {
          recoveryLog().error("orvane recovery-notifier: the notification server refused notice " + id);
        },
        [self = QPointer(this), finished](std::vector<std::string> posted) {
          if (!self) return;
          if (posted.empty()) {
            finished();
            return;
          }
          // The notices value is captured by copy, so removal on the pool never reaches into the
          // notifier.
          auto removal = QtConcurrent::run([notices = self->notices_, posted = std::move(posted)] {
            for (const auto& id : posted) notices.remove(id);
          });
          whenEnded(removal, self.data(), finished);
        });
  });
}

void RecoveryNotifier::watch(const std::filesystem::path& signalContainer) {
  try {
    signal_ = distributed::NotificationCenter(signalContainer)
                  .observe(std::string(fileprovider::host::RecoveryNotices::signalName), [self = QPointer(this)] {
                    QMetaObject::invokeMethod(
                        self, [self] { if (self) (void)self->notifyPending(); }, Qt::QueuedConnection);
                  });
  } catch (const std::exception& error) {
    recoveryLog().error(std::string("orvane recovery-notifier: cannot watch for kept files: ") + error.what());
  }
  (void)notifyPending();
}

}  // namespace orvane::app
