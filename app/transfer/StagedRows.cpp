/*
 * Turns a drop into database rows. splitDrop pairs each path with its resolved mount ref: resolved
 * paths become server items and the rest stay local paths, both in drop order. The two row
 * builders give each item a pending TransferDraftItem with an id from one batch of random UUIDs.
 * newStagedDraft makes the draft that those rows point to by draftId.
 */
#include "app/transfer/StagedRows.h"

#include "kit/sync/Timestamp.h"
#include "platform/crypto/Crypto.h"

namespace orvane::app {

SplitDrop splitDrop(const std::vector<std::filesystem::path>& paths, const std::vector<std::optional<MountRef>>& refs) {
  SplitDrop split;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // A refs list shorter than paths counts the missing entries as unresolved. With 3 paths and 2
    // refs, the third path goes to localPaths.
    if (i < refs.size() && refs[i]) {
      const MountRef& ref = *refs[i];
      split.serverItems.push_back(
          {ref.orvaneId, ref.isFolder ? DraftItemKind::orvaneFolder : DraftItemKind::orvaneFile, ref.name, ref.size});
    } else {
      split.localPaths.push_back(paths[i]);
    }
  }
  return split;
}

std::vector<TransferDraftItem> serverItemRows(const std::string& draftId, const std::vector<OrvaneStageItem>& items) {
  std::vector<TransferDraftItem> rows;
  rows.reserve(items.size());
  // All ids are drawn before the loop, one per item, so ids[i] belongs to items[i].
  std::vector<std::string> ids = crypto::randomUUIDs(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const OrvaneStageItem& item = items[i];
    std::optional<double> size;
    // Sizes are stored as double; an unknown size stays unset rather than becoming zero.
    if (item.size) size = static_cast<double>(*item.size);
    rows.emplace_back(std::move(ids[i]), draftId, item.kind, std::nullopt, std::nullopt, item.id, item.name, size,
                      DraftItemState::pending, std::nullopt, std::nullopt);
  }
  return rows;
}

std::vector<TransferDraftItem> localItemRows(const std::string& draftId, std::vector<StagedLocalItem> items) {
  std::vector<TransferDraftItem> rows;
  rows.reserve(items.size());
  std::vector<std::string> ids = crypto::randomUUIDs(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    StagedLocalItem& item = items[i];
    // Local rows carry a local and a relative path and no server id; server rows carry the server
    // id and no paths.
    rows.emplace_back(std::move(ids[i]), draftId, DraftItemKind::local, std::move(item.localPath),
                      std::move(item.relativePath), std::nullopt, std::move(item.name),
                      static_cast<double>(item.size), DraftItemState::pending, std::nullopt, std::nullopt);
  }
  return rows;
}

TransferDraft newStagedDraft(const std::string& domainId, std::string_view source,
                             const std::optional<TransferTarget>& target, std::chrono::system_clock::time_point now) {
  // Created and updated stamps share one text, so a new draft never reads as changed after it was
  // made.
  const std::string stamp = iso8601(now);
  return TransferDraft(crypto::randomUUID(), domainId, std::string(source), DraftState::staged, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       target ? std::optional(target->id) : std::nullopt,
                       target ? std::optional(target->username) : std::nullopt,
                       target ? std::optional(target->name) : std::nullopt, stamp, stamp);
}

}  // namespace orvane::app
