/*
 * Turns a quivel's unnotified conflict records into desktop notifications, and posts the two
 * Transfer notifications. notifyConflicts queues a round on rounds_. runRound reads the conflicts
 * and builds the requests on the worker pool with gather, then returns to the main thread to post
 * them with postRound. It then marks the accepted ones notified on the worker pool, and only after
 * that calls finished. stop_ hands its token to every gather, which checks it before each
 * conflict, so destroying the notifier cuts a gather short.
 */
#include "app/shell/ConflictNotifier.h"

#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

#include "app/shell/NotificationRound.h"
#include "app/shell/NotificationTexts.h"
#include "app/state/AsyncSteps.h"
#include "kit/client/CanvasDeepLink.h"
#include "kit/sync/SyncDatabase.h"
#include "platform/log/Log.h"

namespace orvane::app {
namespace {

const log::Logger& conflictLog() {
  static const log::Logger instance("app.orvane.desktop", "conflict-notifier");
  return instance;
}

// A conflict to post, under its conflict id.
using PendingConflict = RoundEntry;

// Builds the web link from the domain's username and the item's workspace ancestor. It gives none
// when either is missing, when CanvasDeepLink forms no URL, or when a read throws, so the conflict
// is still posted, only without a link.
std::optional<std::string> fileLink(const SyncDatabase& db, const url::URL& webBaseURL, const std::string& domain,
                                    const std::string& itemId) {
  try {
    auto username = db.domainUsername(domain);
    auto workspace = db.workspaceAncestorId(itemId);
    if (!username || !workspace) return std::nullopt;
    auto link = CanvasDeepLink::memberURL(webBaseURL, *username, *workspace, itemId);
    if (!link) return std::nullopt;
    return link->string();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Worker thread: what to post, oldest conflict first. Conflicts whose item is unknown are left out
// and stay unnotified.
std::vector<PendingConflict> gather(const SyncDatabase& db, const url::URL& webBaseURL, const std::string& domain,
                                    std::stop_token stop) {
  // Stays empty when the conflict list cannot be read, so the round posts nothing and every record
  // stays unnotified for a later call.
  std::vector<PendingConflict> pending;
  std::vector<ConflictRecord> conflicts;
  try {
    conflicts = db.unnotifiedConflicts(domain);
  } catch (const std::exception&) {
    return pending;
  }
  for (const ConflictRecord& conflict : conflicts) {
    // Once stop is requested the loop ends, and the requests built so far are still returned.
    if (stop.stop_requested()) break;
    std::optional<SyncItem> item;
    try {
      item = db.item(conflict.itemId);
    } catch (const std::exception&) {
    }
    // A throwing item read is treated like an unknown item: the conflict is skipped and not
    // marked.
    if (!item) continue;
    const auto texts = notification::conflictTexts(conflict.kind, item->finderName);
    // The conflict id serves as both the notification identifier and the entry id, so a conflict
    // is posted under the same identifier every time.
    desktop::NotificationRequest request{conflict.id, texts.title, texts.body, notification::conflictActions(), {}};
    // The link travels in userInfo under urlKey, where handleNotificationResponse looks first.
    if (auto link = fileLink(db, webBaseURL, domain, item->id)) request.userInfo[notification::urlKey] = *link;
    pending.push_back({conflict.id, std::move(request)});
  }
  return pending;
}

// A fresh upper-cased UUID without braces, so each Transfer notification gets its own identifier.
std::string newIdentifier() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

}  // namespace

ConflictNotifier::ConflictNotifier(std::shared_ptr<const SyncDatabase> database, url::URL webBaseURL,
                                   std::shared_ptr<desktop::NotificationCenter> center)
    : database_(std::move(database)), webBaseURL_(std::move(webBaseURL)), center_(std::move(center)) {}

// Only signals the token that running gathers hold; it does not wait for them.
ConflictNotifier::~ConflictNotifier() { stop_.request_stop(); }

QFuture<void> ConflictNotifier::notifyConflicts(const std::string& domain) {
  // The round lambda captures domain by value, so it stays valid however late rounds_ runs it.
  return rounds_.request(domain,
                         [this, domain](std::function<void()> finished) { runRound(domain, std::move(finished)); });
}

void ConflictNotifier::runRound(const std::string& domain, std::function<void()> finished) {
  // Everything the worker needs is captured by value, so it touches no member of the notifier.
  auto read = QtConcurrent::run([db = database_, web = webBaseURL_, domain, stop = stop_.get_token()] {
    return gather(*db, web, domain, stop);
  });
  thenOn(read, this, [this, finished](QFuture<std::vector<PendingConflict>> gathered) {
    // A canceled read counts as finding no conflicts.
    const auto pending = gathered.isCanceled() ? std::vector<PendingConflict>() : gathered.result();
    // With nothing to post or no notification server, the round ends at once and the conflicts
    // wait, unmarked, for the next call.
    if (pending.empty() || !center_->isAvailable()) {
      finished();
      return;
    }
    postRound(
        *center_, pending,
        [](const std::string& id) {
          conflictLog().error("orvane conflict-notifier: failed to add notification for " + id +
                              ": the notification server refused it");
        },
        [self = QPointer(this), finished](std::vector<std::string> posted) {
          // Once the notifier is gone nothing is marked.
          if (!self) return;
          // If no post was accepted there is nothing to mark.
          if (posted.empty()) {
            finished();
            return;
          }
          // A failed mark is let go: the conflict is posted again later, under the same identifier.
          auto marking = QtConcurrent::run([db = self->database_, posted = std::move(posted)] {
            // Only accepted ids are marked; refused ones were only logged, so the next round finds
            // them again.
            for (const auto& conflictId : posted) {
              try {
                db->markConflictNotified(conflictId);
              } catch (const std::exception&) {
              }
            }
          });
          // finished runs after marking has ended, whether or not each mark succeeded.
          whenEnded(marking, self.data(), finished);
        });
  });
}

void ConflictNotifier::notifyTransferReady(const url::URL& shareURL, const url::URL& manageURL) {
  if (!center_->isAvailable()) return;
  center_->post({newIdentifier(), "Transfer link ready", "Your transfer link has been copied to your clipboard.",
                 notification::transferReadyActions(),
                 {{notification::shareURLKey, shareURL.string()}, {notification::manageURLKey, manageURL.string()}}},
                nullptr);
}

void ConflictNotifier::notifyTransferFailed(const std::string& message) {
  if (!center_->isAvailable()) return;
  center_->post({newIdentifier(), "Transfer didn't finish", message, {}, {}}, nullptr);
}

}  // namespace orvane::app
