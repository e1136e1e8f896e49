#include "app/shell/RecoveryNotifier.h"

#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <string>
#include <vector>

#include "app/shell/NotificationTexts.h"
#include "platform/distributed/NotificationCenter.h"
#include "platform/log/Log.h"

namespace orvane::app {
namespace {

const log::Logger& recoveryLog() {
  static const log::Logger instance("app.orvane.desktop", "recovery-notifier");
  return instance;
}

struct PendingNotice {
  std::string identifier;
  desktop::NotificationRequest request;
};

// Worker thread: what to post, oldest notice first.
std::vector<PendingNotice> gatherNotices(const fileprovider::host::RecoveryNotices& notices, std::stop_token stop) {
  std::vector<PendingNotice> out;
  for (const auto& notice : notices.pending()) {
    if (stop.stop_requested()) break;
    std::error_code unknown;
    const bool folder = std::filesystem::is_directory(notice.kept, unknown);
    const auto texts = notification::recoveryTexts(notice.kept, folder);
    out.push_back({notice.identifier, {"recovery-" + notice.identifier, texts.title, texts.body, {}, {}}});
  }
  return out;
}

}  // namespace

RecoveryNotifier::RecoveryNotifier(fileprovider::host::RecoveryNotices notices,
                                   std::shared_ptr<desktop::NotificationCenter> center)
    : notices_(std::move(notices)), center_(std::move(center)) {}

RecoveryNotifier::~RecoveryNotifier() {
  signal_.reset();
  stop_.request_stop();
}

QFuture<void> RecoveryNotifier::notifyPending() {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  auto read = QtConcurrent::run(
      [notices = notices_, stop = stop_.get_token()] { return gatherNotices(notices, stop); });
  read.then(this, [this, promise](std::vector<PendingNotice> pending) {
    if (pending.empty() || !center_->isAvailable()) {
      promise->finish();
      return;
    }
    struct Round {
      std::size_t unanswered = 0;
      std::vector<std::string> posted;
    };
    auto round = std::make_shared<Round>();
    round->unanswered = pending.size();
    for (const PendingNotice& p : pending) {
      center_->post(p.request, [self = QPointer(this), round, promise, id = p.identifier](bool accepted) {
        if (accepted) {
          round->posted.push_back(id);
        } else {
          recoveryLog().error("orvane recovery-notifier: the notification server refused notice " + id);
        }
        if (--round->unanswered > 0) return;
        if (!self || round->posted.empty()) {
          promise->finish();
          return;
        }
        (void)QtConcurrent::run([notices = self->notices_, posted = round->posted, promise] {
          for (const auto& id : posted) notices.remove(id);
          promise->finish();
        });
      });
    }
  });
  return done;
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
