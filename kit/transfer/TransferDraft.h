#pragma once

// A transfer draft: one Transfer from its first chosen item until it is sent, fails or is
// discarded, kept in the mirror database so that the file provider can stage it and the
// application can send, resume and clean it up. One row of "transfer_drafts" per draft and one
// row of "transfer_draft_items" per item.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "kit/sync/SyncItem.h"
#include "platform/record/Equality.h"
#include "platform/record/Fields.h"

namespace orvane {

enum class DraftState { staged, uploading, zipWait, done, failed, queuedOffline, failedPostComplete };
inline constexpr std::array<DraftState, 7> allDraftStates{
    DraftState::staged, DraftState::uploading,     DraftState::zipWait,           DraftState::done,
    DraftState::failed, DraftState::queuedOffline, DraftState::failedPostComplete};
std::string_view rawValue(DraftState state);
// Only an exact, case-sensitive raw value converts.
std::optional<DraftState> draftStateFromRaw(std::string_view raw);

enum class DraftItemKind { local, orvaneFile, orvaneFolder };
inline constexpr std::array<DraftItemKind, 3> allDraftItemKinds{DraftItemKind::local, DraftItemKind::orvaneFile,
                                                                DraftItemKind::orvaneFolder};
std::string_view rawValue(DraftItemKind kind);
std::optional<DraftItemKind> draftItemKindFromRaw(std::string_view raw);

enum class DraftItemState { pending, uploaded, failed };
inline constexpr std::array<DraftItemState, 3> allDraftItemStates{DraftItemState::pending, DraftItemState::uploaded,
                                                                  DraftItemState::failed};
std::string_view rawValue(DraftItemState state);
std::optional<DraftItemState> draftItemStateFromRaw(std::string_view raw);

struct TransferDraft {
  static constexpr std::string_view databaseTableName = "transfer_drafts";

  std::string id;        // a random UUID, upper case
  std::string domainId;  // the quivel under which the draft was started
  std::string source;    // "finder_action", "panel" or "icon"
  // The raw text as stored, so that a row written by a newer program with a state this one does
  // not know still loads.
  std::string state;
  std::optional<std::string> transferId;
  std::optional<std::string> shareUrl;
  std::optional<std::string> errorCode;
  // Never stored in the row: the database keeps it in the secure store.
  std::optional<std::string> password;
  std::optional<std::int64_t> expireDays;
  std::optional<std::string> targetQuivelId;
  std::optional<std::string> targetQuivelUsername;
  std::optional<std::string> targetQuivelName;
  std::string createdAt;
  std::string updatedAt;

  TransferDraft() = default;
  TransferDraft(std::string id, std::string domainId, std::string source, DraftState state,
                std::optional<std::string> transferId, std::optional<std::string> shareUrl,
                std::optional<std::string> errorCode, std::optional<std::string> password,
                std::optional<std::int64_t> expireDays, std::optional<std::string> targetQuivelId,
                std::optional<std::string> targetQuivelUsername, std::optional<std::string> targetQuivelName,
                std::string createdAt, std::string updatedAt);

  static constexpr auto fields() {
    using D = TransferDraft;
    return std::make_tuple(
        record::field("id", &D::id), record::field("domain_id", &D::domainId), record::field("source", &D::source),
        record::field("state", &D::state), record::field("transfer_id", &D::transferId),
        record::field("share_url", &D::shareUrl), record::field("error_code", &D::errorCode),
        record::field("password", &D::password), record::field("expire_days", &D::expireDays),
        record::field("target_quivel_id", &D::targetQuivelId),
        record::field("target_quivel_username", &D::targetQuivelUsername),
        record::field("target_quivel_name", &D::targetQuivelName), record::field("created_at", &D::createdAt),
        record::field("updated_at", &D::updatedAt));
  }
  friend bool operator==(const TransferDraft& a, const TransferDraft& b) { return record::equal(a, b); }
};

struct TransferDraftItem {
  static constexpr std::string_view databaseTableName = "transfer_draft_items";

  std::string id;
  std::string draftId;
  std::string kind;  // raw DraftItemKind
  std::optional<std::string> localPath;
  std::optional<std::string> relativePath;
  std::optional<std::string> orvaneId;
  std::string name;
  std::optional<double> size;
  std::string state;  // raw DraftItemState
  std::optional<std::string> uploadedFileId;
  std::optional<std::string> uploadedKey;

  TransferDraftItem() = default;
  TransferDraftItem(std::string id, std::string draftId, DraftItemKind kind, std::optional<std::string> localPath,
                    std::optional<std::string> relativePath, std::optional<std::string> orvaneId, std::string name,
                    std::optional<double> size, DraftItemState state, std::optional<std::string> uploadedFileId,
                    std::optional<std::string> uploadedKey);

  static constexpr auto fields() {
    using I = TransferDraftItem;
    return std::make_tuple(record::field("id", &I::id), record::field("draft_id", &I::draftId),
                           record::field("kind", &I::kind), record::field("local_path", &I::localPath),
                           record::field("relative_path", &I::relativePath), record::field("orvane_id", &I::orvaneId),
                           record::field("name", &I::name), record::field("size", &I::size),
                           record::field("state", &I::state), record::field("uploaded_file_id", &I::uploadedFileId),
                           record::field("uploaded_key", &I::uploadedKey));
  }
  friend bool operator==(const TransferDraftItem& a, const TransferDraftItem& b) { return record::equal(a, b); }
};

// How a synced item enters a draft. Entities compare exactly: "file", "folder", "workspace".
namespace TransferDraftItemMapping {

// The application's rule: a workspace travels as a folder.
std::optional<DraftItemKind> kind(const SyncItem& item);
// The Finder action's rule: a selected workspace is left out.
std::optional<DraftItemKind> finderTransferKind(const SyncItem& item);
// A file shows its Finder name; everything else its service name.
std::string displayName(const SyncItem& item);

}  // namespace TransferDraftItemMapping

}  // namespace orvane
