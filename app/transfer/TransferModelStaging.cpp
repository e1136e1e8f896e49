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
                  // Server items are queued before the local files of the same pass.
                  auto added = addMountItems(split.serverItems, source);
                  if (split.localPaths.empty()) {
                    added | onOwner(guard_, [pass] { pass->finish(); });
                    return;
                  }
                  addLocalItems(std::move(split.localPaths), source) | onOwner(guard_, [pass] { pass->finish(); });
                });
}

QFuture<void> TransferModel::addMountItems(const std::vector<OrvaneStageItem>& items, TransferStageSource source) {
  if (items.empty()) return finishedFuture();
  if (!std::all_of(items.begin(), items.end(), [](const auto& i) {
        return i.kind == DraftItemKind::orvaneFile || i.kind == DraftItemKind::orvaneFolder;
      }))
    return finishedFuture();
  if (!databaseProvider_()) return finishedFuture();
  const auto draft = ensureDraft(source);
  if (!draft) return finishedFuture();
  return addAndAdopt(draft->draft, draft->create, serverItemRows(draft->draft.id, items));
}

QFuture<void> TransferModel::addLocalItems(std::vector<std::filesystem::path> paths, TransferStageSource source) {
  if (!databaseProvider_()) return finishedFuture();
  // The rows are made on the worker too (a folder drop may give many thousands); only the draft
  // they go to is chosen on the main thread.
  struct Walked {
    std::vector<TransferDraftItem> rows;
  };
  return unwrapOn(QtConcurrent::run([paths = std::move(paths), stop = stop_.get_token()] {
            std::vector<StagedLocalItem> found;
            for (const auto& path : paths) {
              auto files = collectFolderFiles(path, stop);
              found.insert(found.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
            }
            return Walked{localItemRows("", std::move(found))};
          })
          | onOwner(guard_, [this, source](Walked walked) mutable {
              // No draft is made for paths that gave no files.
              if (walked.rows.empty() || !databaseProvider_()) return finishedFuture();
              // In the order of the passes, so a pass that overlaps this one adds to the same draft;
              // the rows are written on the draft queue.
              const auto draft = ensureDraft(source);
              if (!draft) return finishedFuture();
              for (auto& row : walked.rows) row.draftId = draft->draft.id;
              return addAndAdopt(draft->draft, draft->create, std::move(walked.rows));
            }),
                  guard_->anchor());
}

std::optional<TransferModel::StagingDraft> TransferModel::ensureDraft(TransferStageSource source) {
  if (draft_ && isStaged(*draft_) && draft_->id != discardingDraftId_) return StagingDraft{*draft_, false};
  if (stagingDraft_) return StagingDraft{*stagingDraft_, false};
  const auto database = databaseProvider_();
  if (!database) return std::nullopt;
  const std::vector<std::string> synced = syncedDomainIdsProvider_();
  for (const std::string& id : synced) {
    const auto active = readOrNothing([&] { return database->activeDraft(id, SyncDatabase::DraftPassword::unread); });
    // The current draft is not staged, whatever its row says while the write is queued.
    if (active && *active && isStaged(**active) && !currentDraft((*active)->id)) {
      adoptStoredDraft(**active);
      return StagingDraft{*draft_, false};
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
  stagingDraft_ = newStagedDraft(domain, rawValue(source), target, clock_->wallNow());
  return StagingDraft{*stagingDraft_, true};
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
  throughDraftQueue([database, id] { database->removeItem(id); },
                    [this, id](const Outcome<std::monostate>& outcome) {
                      if (!outcome.value) return;
                      auto next = items_;
                      if (std::erase_if(next, [&](const auto& item) { return item.id == id; }) == 0) return;
                      setItems(std::move(next));
                    });
}

}  // namespace orvane::app
