// The recent-Transfers list: refresh, revoke, copy a link.

#include "app/transfer/MainThreadContinuation.h"
#include "app/transfer/RecentTransfers.h"
#include "app/transfer/TransferModelInternal.h"
#include "kit/transfer/TransferLog.h"
#include "kit/transfer/TransferShareLink.h"

namespace orvane::app {

// One fetch per synced domain is run in parallel. The list is replaced only once every answer is
// in.
QFuture<void> TransferModel::refreshRecentTransfers(std::stop_token cancel) {
  const std::vector<std::string> ids = syncedDomainIdsProvider_();
  if (ids.empty()) {
    // With no synced domain the list is emptied. With no service, on the next line, it is left as
    // it was.
    setRecentTransfers({});
    return finishedFuture();
  }
  auto service = serviceProvider_();
  if (!service) return finishedFuture();
  const std::shared_ptr<const SyncDatabase> database = databaseProvider_();
  const auto targets = std::make_shared<const std::vector<TransferTarget>>(targetStore_.loadSnapshot());

  // The quivels' answers in the order they arrive.
  struct Gathering {
    // A failed fetch is stored as an empty optional. mergeRecentTransfers gets every answer,
    // failures included.
    std::vector<std::optional<std::vector<TransferHistoryRow>>> answers;
    std::size_t expected = 0;
    QPromise<void> done;
  };
  auto gathering = std::make_shared<Gathering>();
  gathering->expected = ids.size();
  gathering->done.start();
  for (const std::string& id : ids) {
    auto fetch = QtConcurrent::run([id, service, targets, database, stop = stop_.get_token(), cancel] {
      // The request stops with the model or with the caller.
      std::stop_source either;
      // The two stop callbacks forward either token to one source. They unregister when the task
      // returns.
      std::stop_callback byModel(stop, [&] { either.request_stop(); });
      std::stop_callback byCaller(cancel, [&] { either.request_stop(); });
      return fetchRecentTransfers(id, *service, *targets, database.get(), either.get_token());
    }) | onOwner(guard_, [this, gathering, cancel](std::optional<std::vector<TransferHistoryRow>> answer) {
      gathering->answers.push_back(std::move(answer));
      if (gathering->answers.size() < gathering->expected) return;
      // A cancelled refresh leaves the list untouched but still finishes the returned future.
      if (cancel.stop_requested()) {
        gathering->done.finish();
        return;
      }
      auto merged = mergeRecentTransfers(std::move(gathering->answers), clock_->wallNow());
      if (merged) {
        setRecentTransfers(*merged);
      } else {
        transferLog().error(
            "orvane transfer: recent-transfers refresh failed for all quivels, keeping last-known list");
      }
      gathering->done.finish();
    });
  }
  return gathering->done.future();
}

QFuture<void> TransferModel::revoke(const TransferHistoryRow& row) {
  auto service = serviceProvider_();
  if (!service) return finishedFuture();
  const std::string transferId = row.transfer.id;
  return offThread([service, transferId, quivelId = row.quivelId, stop = stop_.get_token()] {
           service->expire(transferId, quivelId, stop);
         })
       | onOwner(guard_, [this, transferId](Outcome<std::monostate> outcome) {
        if (outcome.error) {
          transferLog().error("orvane transfer: expire failed for " + transferId + ": " + log::errorText(outcome.error));
          return;
        }
        // The row leaves the list only after expire succeeded. On failure the list is unchanged.
        setRecentTransfers(withoutTransfer(recentTransfers_, transferId));
      });
}

void TransferModel::copyShareLink(const TransferHistoryRow& row) {
  if (!clipboard_) return;
  try {
    // With no clipboard callback set, the call above has already returned and nothing is copied.
    clipboard_(TransferShareLink::url(row.transfer.id, webBaseURLProvider_(), row.quivelUsername).string());
  } catch (const std::exception&) {
    // An id that names no page ("." or "..") has no link to copy.
  }
}

}  // namespace orvane::app
