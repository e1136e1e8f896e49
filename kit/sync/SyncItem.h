#pragma once

// One mirrored workspace, folder or file of a domain: a row of the mirror's "items" table and the
// unit the file provider turns into a file-manager item.

#include <optional>
#include <string>
#include <tuple>

#include "platform/record/Equality.h"
#include "platform/record/Fields.h"

namespace orvane {

struct SyncItem {
  // Mirrored from the service.
  std::string id;
  std::string domainId;
  std::optional<std::string> parentId;
  std::string entity;  // "workspace", "folder" or "file"
  std::optional<std::string> fileType;
  std::string name;
  std::string finderName;
  std::optional<double> size;
  std::optional<std::string> mime;
  std::optional<std::string> extension;
  std::optional<std::string> activeVersionId;
  std::optional<std::string> status;
  std::optional<std::string> externalUrl;
  std::optional<std::string> thumbnailKey;
  std::string remoteUpdatedAt;
  std::optional<std::string> trashedAt;
  std::string createdAt;
  // Local state of this machine.
  bool locallyPurged = false;
  std::optional<std::string> baseVersionId;
  std::optional<std::string> baseContentSha256;
  std::optional<std::string> conflictId;

  // Keys are the column names of the "items" table.
  static constexpr auto fields() {
    using S = SyncItem;
    return std::make_tuple(
        record::field("id", &S::id), record::field("domain_id", &S::domainId),
        record::field("parent_id", &S::parentId), record::field("entity", &S::entity),
        record::field("file_type", &S::fileType), record::field("name", &S::name),
        record::field("finder_name", &S::finderName), record::field("size", &S::size),
        record::field("mime", &S::mime), record::field("extension", &S::extension),
        record::field("active_version_id", &S::activeVersionId), record::field("status", &S::status),
        record::field("external_url", &S::externalUrl), record::field("thumbnail_key", &S::thumbnailKey),
        record::field("remote_updated_at", &S::remoteUpdatedAt), record::field("trashed_at", &S::trashedAt),
        record::field("created_at", &S::createdAt), record::field("locally_purged", &S::locallyPurged),
        record::field("base_version_id", &S::baseVersionId),
        record::field("base_content_sha256", &S::baseContentSha256),
        record::field("conflict_id", &S::conflictId));
  }
  friend bool operator==(const SyncItem& a, const SyncItem& b) { return record::equal(a, b); }
};

}  // namespace orvane
