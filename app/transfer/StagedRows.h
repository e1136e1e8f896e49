#pragma once

// What a drop becomes in the database: a path inside a synced quivel is a server item sent by its
// id, every other path gives local files; a new draft when there is none to add to. Pure apart
// from fresh random ids and the time given; any thread.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/transfer/FolderFiles.h"
#include "app/transfer/MountRef.h"
#include "kit/transfer/TransferDraft.h"
#include "kit/transfer/TransferTarget.h"

namespace orvane::app {

// A server item from a resolved mount ref.
struct OrvaneStageItem {
  std::string id;
  DraftItemKind kind = DraftItemKind::orvaneFile;  // orvaneFile or orvaneFolder
  std::string name;
  std::optional<std::int64_t> size;
  friend bool operator==(const OrvaneStageItem&, const OrvaneStageItem&) = default;
};

struct SplitDrop {
  std::vector<OrvaneStageItem> serverItems;     // in drop order
  std::vector<std::filesystem::path> localPaths;  // in drop order
};

// refs[i] is what paths[i] resolved to.
SplitDrop splitDrop(const std::vector<std::filesystem::path>& paths, const std::vector<std::optional<MountRef>>& refs);

// One pending row per item, each with a new upper-case UUID.
std::vector<TransferDraftItem> serverItemRows(const std::string& draftId, const std::vector<OrvaneStageItem>& items);
std::vector<TransferDraftItem> localItemRows(const std::string& draftId, std::vector<StagedLocalItem> items);

// A new staged draft with a new id, in the given quivel, aimed at the target when there is one,
// stamped `now` as whole-second UTC text. source: where the drop came from ("panel", "icon").
TransferDraft newStagedDraft(const std::string& domainId, std::string_view source,
                             const std::optional<TransferTarget>& target, std::chrono::system_clock::time_point now);

}  // namespace orvane::app
