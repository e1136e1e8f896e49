/*
 * Declares the plain records that the client decodes service data into. Each record lists its
 * members in a static fields() tuple, pairing a snake_case key with a member pointer, and hands
 * operator== to record::equal. Members held in std::optional can stand for a value the service
 * leaves out. The others always hold a value, which is an empty string, zero or false when
 * constructed. ListEnvelope wraps an array of records with ListMetadata, and BootstrapService
 * decodes its workspace, folder and file listings through it before mapping the records to sync
 * items.
 */
#pragma once

// The records in which the service describes its objects: the list envelope, workspaces, folders,
// files, quivels and plans. Decoded from REST answers and from change-feed payloads.

#include <optional>
#include <string>
#include <tuple>

#include "kit/client/AccountRecords.h"
#include "kit/client/JSONValue.h"
#include "platform/record/Equality.h"
#include "platform/record/Fields.h"

namespace orvane {

// The metadata that comes beside a list answer; either member may be absent.
struct ListMetadata {
  // Kept as a double. BootstrapService::listFiles rounds it half away from zero and stops paging
  // once the rows it has counted reach it. A files page with records but no total is therefore
  // rejected as an invalid response.
  std::optional<double> total;
  // Held as undecoded JSON, so this record does not fix its shape.
  std::optional<JSONValue> missingAncestors;

  static constexpr auto fields() {
    return std::make_tuple(record::field("total", &ListMetadata::total),
                           record::field("missing_ancestors", &ListMetadata::missingAncestors));
  }
  friend bool operator==(const ListMetadata& a, const ListMetadata& b) { return record::equal(a, b); }
};

// The envelope of list answers; T is an array of records.
template <class T>
using ListEnvelope = Envelope<T, ListMetadata>;

// A workspace. BootstrapService upserts each one it lists before walking it, and passes its id as
// the workspaceId query for that workspace's folders and files.
struct WorkspaceDTO {
  std::string id;
  std::string name;
  std::string description;
  std::string quivelId;
  std::optional<std::string> logoEmoji;
  std::optional<std::string> coverPreset;
  double order = 0;
  bool pinned = false;
  bool showFiles = false;
  bool showBoards = false;
  std::string createdById;
  std::string createdAt;
  std::string updatedAt;

  static constexpr auto fields() {
    using W = WorkspaceDTO;
    return std::make_tuple(
        record::field("id", &W::id), record::field("name", &W::name),
        record::field("description", &W::description), record::field("quivel_id", &W::quivelId),
        record::field("logo_emoji", &W::logoEmoji), record::field("cover_preset", &W::coverPreset),
        record::field("order", &W::order), record::field("pinned", &W::pinned),
        record::field("show_files", &W::showFiles), record::field("show_boards", &W::showBoards),
        record::field("created_by_id", &W::createdById), record::field("created_at", &W::createdAt),
        record::field("updated_at", &W::updatedAt));
  }
  friend bool operator==(const WorkspaceDTO& a, const WorkspaceDTO& b) { return record::equal(a, b); }
};

// A folder of one workspace. BootstrapService lists folders per workspace with trashed=false and
// propagate=true in the query.
struct FolderDTO {
  std::string id;
  std::string name;
  std::string quivelId;
  std::string workspaceId;
  // Optional, unlike workspaceId, so a folder can be recorded with no parent folder.
  std::optional<std::string> parentId;
  std::optional<std::string> color;
  double order = 0;
  std::optional<std::string> trashedAt;
  std::string createdById;
  std::string createdAt;
  std::string updatedAt;

  static constexpr auto fields() {
    using F = FolderDTO;
    return std::make_tuple(
        record::field("id", &F::id), record::field("name", &F::name), record::field("quivel_id", &F::quivelId),
        record::field("workspace_id", &F::workspaceId), record::field("parent_id", &F::parentId),
        record::field("color", &F::color), record::field("order", &F::order),
        record::field("trashed_at", &F::trashedAt), record::field("created_by_id", &F::createdById),
        record::field("created_at", &F::createdAt), record::field("updated_at", &F::updatedAt));
  }
  friend bool operator==(const FolderDTO& a, const FolderDTO& b) { return record::equal(a, b); }
};

// A file. BootstrapService decodes these one array element at a time inside FileItems and maps
// each straight to a sync item, so no vector of FileDTO is held for a files page.
struct FileDTO {
  std::string id;
  std::string fileType;
  std::string name;
  std::optional<std::string> extension;
  std::string mime;
  // A double, as the JSON number arrives; zero when constructed.
  double size = 0;
  std::optional<std::string> key;
  std::optional<std::string> thumbnailKey;
  std::optional<std::string> previewKey;
  std::string status;
  std::string quivelId;
  std::string workspaceId;
  std::optional<std::string> folderId;
  std::optional<std::string> externalUrl;
  std::optional<std::string> activeVersionId;
  std::optional<std::string> trashedAt;
  std::optional<std::string> publishedAt;
  // Optional here, while workspaces and folders hold their creator id as a plain string; updatedAt
  // is optional here as well.
  std::optional<std::string> createdById;
  std::string createdAt;
  std::optional<std::string> updatedAt;
  std::optional<std::string> url;
  std::optional<std::string> thumbnailUrl;
  std::optional<std::string> downloadUrl;
  std::optional<std::string> previewUrl;
  std::optional<std::string> ogImageUrl;

  static constexpr auto fields() {
    using F = FileDTO;
    return std::make_tuple(
        record::field("id", &F::id), record::field("file_type", &F::fileType), record::field("name", &F::name),
        record::field("extension", &F::extension), record::field("mime", &F::mime),
        record::field("size", &F::size), record::field("key", &F::key),
        record::field("thumbnail_key", &F::thumbnailKey), record::field("preview_key", &F::previewKey),
        record::field("status", &F::status), record::field("quivel_id", &F::quivelId),
        record::field("workspace_id", &F::workspaceId), record::field("folder_id", &F::folderId),
        record::field("external_url", &F::externalUrl), record::field("active_version_id", &F::activeVersionId),
        record::field("trashed_at", &F::trashedAt), record::field("published_at", &F::publishedAt),
        record::field("created_by_id", &F::createdById), record::field("created_at", &F::createdAt),
        record::field("updated_at", &F::updatedAt), record::field("url", &F::url),
        record::field("thumbnail_url", &F::thumbnailUrl), record::field("download_url", &F::downloadUrl),
        record::field("preview_url", &F::previewUrl), record::field("og_image_url", &F::ogImageUrl));
  }
  friend bool operator==(const FileDTO& a, const FileDTO& b) { return record::equal(a, b); }
};

// Carries just an id, a name and a username, the same three values that DomainRow keeps in the
// bookkeeping tables.
struct QuivelDTO {
  std::string id;
  std::string name;
  std::string username;

  static constexpr auto fields() {
    return std::make_tuple(record::field("id", &QuivelDTO::id), record::field("name", &QuivelDTO::name),
                           record::field("username", &QuivelDTO::username));
  }
  friend bool operator==(const QuivelDTO& a, const QuivelDTO& b) { return record::equal(a, b); }
};

// Two plan flags, both false when constructed.
struct PlanDTO {
  bool transferProtection = false;
  bool transferExpiration = false;

  static constexpr auto fields() {
    return std::make_tuple(record::field("transfer_protection", &PlanDTO::transferProtection),
                           record::field("transfer_expiration", &PlanDTO::transferExpiration));
  }
  friend bool operator==(const PlanDTO& a, const PlanDTO& b) { return record::equal(a, b); }
};

// Wraps a PlanDTO under the key "plan", so the plan's flags sit one level down in the answer.
struct PlanActualDTO {
  PlanDTO plan;

  static constexpr auto fields() { return std::make_tuple(record::field("plan", &PlanActualDTO::plan)); }
  friend bool operator==(const PlanActualDTO& a, const PlanActualDTO& b) { return record::equal(a, b); }
};

}  // namespace orvane
