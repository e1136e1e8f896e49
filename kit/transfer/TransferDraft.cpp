/*
 * Converts the transfer draft enums to and from the text stored in the database, and builds draft
 * and draft-item records whose state and kind fields hold that text. Each enum has one table of
 * pairs: rawOf scans it for the enum and caseOf scans it for the text, so a single pair serves
 * both directions. The constructors take enums and store their rawValue. TransferDraftItemMapping
 * turns a mirrored SyncItem into the kind and display name that a draft item uses.
 */
#include "kit/transfer/TransferDraft.h"

#include <utility>

namespace orvane {
namespace {

// Pairs of a case and its raw text; the order matters only as the scan order.
template <class Enum, std::size_t N>
using RawTable = std::array<std::pair<Enum, std::string_view>, N>;

constexpr RawTable<DraftState, 7> draftStateRaw{{
    {DraftState::staged, "staged"},
    {DraftState::uploading, "uploading"},
    {DraftState::zipWait, "zip_wait"},
    {DraftState::done, "done"},
    {DraftState::failed, "failed"},
    {DraftState::queuedOffline, "queued_offline"},
    {DraftState::failedPostComplete, "failed_post_complete"},
}};

constexpr RawTable<DraftItemKind, 3> draftItemKindRaw{{
    {DraftItemKind::local, "local"},
    {DraftItemKind::orvaneFile, "orvane_file"},
    {DraftItemKind::orvaneFolder, "orvane_folder"},
}};

constexpr RawTable<DraftItemState, 3> draftItemStateRaw{{
    {DraftItemState::pending, "pending"},
    {DraftItemState::uploaded, "uploaded"},
    {DraftItemState::failed, "failed"},
}};

template <class Enum, std::size_t N>
std::string_view rawOf(const RawTable<Enum, N>& table, Enum value) {
  for (const auto& [candidate, raw] : table) {
    if (candidate == value) return raw;
  }
  // An enum value that has no pair yields an empty view.
  return {};
}

template <class Enum, std::size_t N>
std::optional<Enum> caseOf(const RawTable<Enum, N>& table, std::string_view raw) {
  for (const auto& [candidate, text] : table) {
    if (text == raw) return candidate;
  }
  // The comparison is exact, so unknown text or text in another case, such as "Done", gives
  // nullopt.
  return std::nullopt;
}

}  // namespace

// rawValue(DraftState::zipWait) is "zip_wait", and draftStateFromRaw("zip_wait") returns
// DraftState::zipWait.
std::string_view rawValue(DraftState state) { return rawOf(draftStateRaw, state); }
std::optional<DraftState> draftStateFromRaw(std::string_view raw) { return caseOf(draftStateRaw, raw); }

std::string_view rawValue(DraftItemKind kind) { return rawOf(draftItemKindRaw, kind); }
std::optional<DraftItemKind> draftItemKindFromRaw(std::string_view raw) { return caseOf(draftItemKindRaw, raw); }

std::string_view rawValue(DraftItemState state) { return rawOf(draftItemStateRaw, state); }
std::optional<DraftItemState> draftItemStateFromRaw(std::string_view raw) { return caseOf(draftItemStateRaw, raw); }

// state is stored as its raw text, for example DraftState::queuedOffline as "queued_offline".
TransferDraft::TransferDraft(std::string id, std::string domainId, std::string source, DraftState state,
                             std::optional<std::string> transferId, std::optional<std::string> shareUrl,
                             std::optional<std::string> errorCode, std::optional<std::string> password,
                             std::optional<std::int64_t> expireDays, std::optional<std::string> targetQuivelId,
                             std::optional<std::string> targetQuivelUsername,
                             std::optional<std::string> targetQuivelName, std::string createdAt, std::string updatedAt)
    : id(std::move(id)),
      domainId(std::move(domainId)),
      source(std::move(source)),
      state(rawValue(state)),
      transferId(std::move(transferId)),
      shareUrl(std::move(shareUrl)),
      errorCode(std::move(errorCode)),
      password(std::move(password)),
      expireDays(expireDays),
      targetQuivelId(std::move(targetQuivelId)),
      targetQuivelUsername(std::move(targetQuivelUsername)),
      targetQuivelName(std::move(targetQuivelName)),
      createdAt(std::move(createdAt)),
      updatedAt(std::move(updatedAt)) {}

// kind and state are stored as raw text, for example DraftItemKind::orvaneFolder as
// "orvane_folder".
TransferDraftItem::TransferDraftItem(std::string id, std::string draftId, DraftItemKind kind,
                                     std::optional<std::string> localPath, std::optional<std::string> relativePath,
                                     std::optional<std::string> orvaneId, std::string name, std::optional<double> size,
                                     DraftItemState state, std::optional<std::string> uploadedFileId,
                                     std::optional<std::string> uploadedKey)
    : id(std::move(id)),
      draftId(std::move(draftId)),
      kind(rawValue(kind)),
      localPath(std::move(localPath)),
      relativePath(std::move(relativePath)),
      orvaneId(std::move(orvaneId)),
      name(std::move(name)),
      size(size),
      state(rawValue(state)),
      uploadedFileId(std::move(uploadedFileId)),
      uploadedKey(std::move(uploadedKey)) {}

namespace TransferDraftItemMapping {

// A workspace counts as a folder here; any other entity text gives nullopt.
std::optional<DraftItemKind> kind(const SyncItem& item) {
  if (item.entity == "file") return DraftItemKind::orvaneFile;
  if (item.entity == "folder" || item.entity == "workspace") return DraftItemKind::orvaneFolder;
  return std::nullopt;
}

// Unlike kind, a workspace gives nullopt here.
std::optional<DraftItemKind> finderTransferKind(const SyncItem& item) {
  if (item.entity == "file") return DraftItemKind::orvaneFile;
  if (item.entity == "folder") return DraftItemKind::orvaneFolder;
  return std::nullopt;
}

// A file shows its Finder name with its extension, for example "Report.pdf"; folders and
// workspaces show their plain name.
std::string displayName(const SyncItem& item) { return item.entity == "file" ? item.finderName : item.name; }

}  // namespace TransferDraftItemMapping

}  // namespace orvane
