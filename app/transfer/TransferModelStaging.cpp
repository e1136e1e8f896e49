// Staging dropped paths into a draft, the draft's options, and removing an item.

#include <QPointer>
#include <algorithm>
#include <chrono>

#include "app/transfer/FolderFiles.h"
#include "app/transfer/MainThreadContinuation.h"
#include "app/transfer/MountResolution.h"
#include "app/transfer/StagedRows.h"
#include "app/transfer/TransferModelInternal.h"
#include "platform/text/UnicodeText.h"

namespace orvane::app {
namespace {

constexpr std::size_t passwordCharacters = 30;
constexpr std::int64_t shortestExpiryDays = 1;
constexpr std::int64_t longestExpiryDays = 90;

bool isStaged(const TransferDraft& draft) { return draftStateFromRaw(draft.state) == DraftState::staged; }

}  // namespace

void TransferModel::stage(std::vector<std::filesystem::path> paths, TransferStageSource source) {
  if (paths.empty()) return;
  const auto database = databaseProvider_();
  if (!database) return;
  auto pass = std::make_shared<QPromise<void>>();
  pass->start();
  // A later pass replaces the handle; the earlier one still runs to its end.
  pendingStageResolutionTask_ = pass->future();
  const auto timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(std::max(mountLookupTimeout_, 0.0)));
  resolveMounts(this, *clock_, identifierLookup_, database, paths, timeout, stop_.get_token(),
                [this, paths, source, pass](std::vector<std::optional<MountRef>> refs) {
                  SplitDrop split = splitDrop(paths, refs);
                  // Server items are written before the local files of the same pass.
                  if (!split.serverItems.empty()) addMountItems(split.serverItems, source);
                  if (split.localPaths.empty()) return pass->finish();
                  addLocalItems(std::move(split.localPaths), source) | onOwner(guard_, [pass] { pass->finish(); });
                });
}

void TransferModel::addMountItems(const std::vector<OrvaneStageItem>& items, TransferStageSource source) {
  if (items.empty()) return;
  if (!std::all_of(items.begin(), items.end(), [](const auto& i) {
        return i.kind == DraftItemKind::orvaneFile || i.kind == DraftItemKind::orvaneFolder;
      }))
    return;
  const auto database = databaseProvider_();
  if (!database) return;
  const auto draft = ensureDraft(source);
  if (!draft) return;
  addAndAdopt(*database, *draft, serverItemRows(draft->id, items));
  QMetaObject::invokeMethod(this, [this] { ensurePlanLoaded(); }, Qt::QueuedConnection);
}

QFuture<void> TransferModel::addLocalItems(std::vector<std::filesystem::path> paths, TransferStageSource source) {
  if (!databaseProvider_()) return finishedFuture();
  return QtConcurrent::run([paths = std::move(paths), stop = stop_.get_token()] {
           std::vector<StagedLocalItem> found;
           for (const auto& path : paths) {
             auto files = collectFolderFiles(path, stop);
             found.insert(found.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
           }
           return found;
         })
       | onOwner(guard_, [this, source](std::vector<StagedLocalItem> found) mutable {
        // No draft is made for paths that gave no files.
        if (found.empty()) return;
        const auto database = databaseProvider_();
        if (!database) return;
        // Finding the draft, inserting and adopting it run without a break, so a pass that
        // overlaps this one adds to the same draft.
        const auto draft = ensureDraft(source);
        if (!draft) return;
        addAndAdopt(*database, *draft, localItemRows(draft->id, std::move(found)));
        QMetaObject::invokeMethod(this, [this] { ensurePlanLoaded(); }, Qt::QueuedConnection);
      });
}

std::optional<TransferDraft> TransferModel::ensureDraft(TransferStageSource source) {
  if (draft_ && isStaged(*draft_)) return draft_;
  const auto database = databaseProvider_();
  if (!database) return std::nullopt;
  const std::vector<std::string> synced = syncedDomainIdsProvider_();
  for (const std::string& id : synced) {
    const auto active = readOrNothing([&] { return database->activeDraft(id, SyncDatabase::DraftPassword::unread); });
    if (active && *active && isStaged(**active)) {
      adoptStoredDraft(**active);
      return draft_;
    }
  }
  const std::optional<TransferTarget> target = targetStore_.resolvedDefault(fallbackTarget());
  std::string domain;
  if (!synced.empty()) {
    domain = synced.front();
  } else if (target) {
    domain = target->id;
  } else {
    return std::nullopt;
  }
  TransferDraft draft = newStagedDraft(domain, rawValue(source), target, clock_->wallNow());
  // A draft that is not in the database would take items that are not either.
  try {
    database->createDraft(draft);
  } catch (...) {
    return std::nullopt;
  }
  return draft;
}

void TransferModel::updateOptions(const std::optional<std::string>& password,
                                  const std::optional<std::int64_t>& expireDays) {
  std::optional<std::string> cut = password;
  if (cut) {
    const std::size_t count = text::characterCount(*cut);
    if (count > passwordCharacters) cut = text::droppingLastCharacters(*cut, count - passwordCharacters);
  }
  std::optional<std::int64_t> days = expireDays;
  if (days) days = std::clamp(*days, shortestExpiryDays, longestExpiryDays);
  writeOptions(cut, days, false);
}

void TransferModel::clearPassword() {
  if (draft_) writeOptions(std::nullopt, draft_->expireDays, true);
}

void TransferModel::removeItem(const std::string& id) {
  const auto database = databaseProvider_();
  if (!database) return;
  // Only a removed row leaves the list: a run re-reads the rows, and must not send an item that is
  // no longer shown.
  try {
    database->removeItem(id);
  } catch (...) {
    return;
  }
  auto next = items_;
  std::erase_if(next, [&](const auto& item) { return item.id == id; });
  setItems(std::move(next));
}

}  // namespace orvane::app
