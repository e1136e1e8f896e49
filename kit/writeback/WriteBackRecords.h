#pragma once

// The JSON bodies of the write-back's requests and the data of their answers. Requests are only
// encoded: keys in field order, an absent optional left out (never null). Answers are only
// decoded: every field is required, unknown members are ignored. UploadedPart is both, as it is
// also stored in resume rows. The multipart records, EmptyBody and IgnoredPayload serve the
// Transfer upload as well.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/json/JSON.h"
#include "platform/record/Equality.h"
#include "platform/record/Fields.h"

namespace orvane {

// Single-file upload

// POST files/generate-upload-url. The parent is named by exactly one of workspaceId or folderId.
struct GenerateUploadUrlRequest {
  std::string name;
  std::int64_t size = 0;
  std::optional<std::string> workspaceId = std::nullopt;
  std::optional<std::string> folderId = std::nullopt;

  static constexpr auto fields() {
    using R = GenerateUploadUrlRequest;
    return std::make_tuple(record::field("name", &R::name), record::field("size", &R::size),
                           record::field("workspaceId", &R::workspaceId), record::field("folderId", &R::folderId));
  }
};

struct GenerateUploadUrlResponse {
  std::string uploadUrl;
  std::string fileId;
  std::string key;

  static constexpr auto fields() {
    using R = GenerateUploadUrlResponse;
    return std::make_tuple(record::field("uploadUrl", &R::uploadUrl), record::field("fileId", &R::fileId),
                           record::field("key", &R::key));
  }
};

// POST files/regular, answered by a FileDTO.
struct CreateRegularFileRequest {
  std::string fileId;
  std::string name;
  std::int64_t size = 0;
  std::string key;
  std::optional<std::string> workspaceId = std::nullopt;
  std::optional<std::string> folderId = std::nullopt;

  static constexpr auto fields() {
    using R = CreateRegularFileRequest;
    return std::make_tuple(record::field("fileId", &R::fileId), record::field("name", &R::name),
                           record::field("size", &R::size), record::field("key", &R::key),
                           record::field("workspaceId", &R::workspaceId), record::field("folderId", &R::folderId));
  }
};

// Multipart upload

// POST files/multipart/initiate; the parent is named only at completion.
struct InitiateMultipartUploadRequest {
  std::string name;
  std::int64_t size = 0;

  static constexpr auto fields() {
    using R = InitiateMultipartUploadRequest;
    return std::make_tuple(record::field("name", &R::name), record::field("size", &R::size));
  }
};

struct InitiateMultipartUploadResponse {
  std::string uploadId;
  std::string fileId;
  std::string key;

  static constexpr auto fields() {
    using R = InitiateMultipartUploadResponse;
    return std::make_tuple(record::field("uploadId", &R::uploadId), record::field("fileId", &R::fileId),
                           record::field("key", &R::key));
  }
};

// POST files/multipart/urls (and the Transfer equivalent), answered by a list of PartUploadURL.
struct GetMultipartUploadUrlsRequest {
  std::string uploadId;
  std::string key;
  std::vector<std::int64_t> partNumbers;  // 1-based, in the sender's order

  static constexpr auto fields() {
    using R = GetMultipartUploadUrlsRequest;
    return std::make_tuple(record::field("uploadId", &R::uploadId), record::field("key", &R::key),
                           record::field("partNumbers", &R::partNumbers));
  }
};

struct PartUploadURL {
  std::int64_t partNumber = 0;
  std::string uploadUrl;

  static constexpr auto fields() {
    using R = PartUploadURL;
    return std::make_tuple(record::field("partNumber", &R::partNumber), record::field("uploadUrl", &R::uploadUrl));
  }
};

// One finished part. The object store's spelling of the keys, capitals included, exactly.
struct UploadedPart {
  std::string eTag;
  std::int64_t partNumber = 0;

  static constexpr auto fields() {
    using R = UploadedPart;
    return std::make_tuple(record::field("ETag", &R::eTag), record::field("PartNumber", &R::partNumber));
  }
  friend bool operator==(const UploadedPart& a, const UploadedPart& b) { return record::equal(a, b); }
};

// POST files/multipart/complete, answered by a FileDTO.
struct CompleteMultipartUploadRequest {
  std::string fileId;
  std::string uploadId;
  std::string key;
  std::string name;
  std::int64_t size = 0;
  std::vector<UploadedPart> parts;  // in the sender's order
  std::optional<std::string> workspaceId = std::nullopt;
  std::optional<std::string> folderId = std::nullopt;

  static constexpr auto fields() {
    using R = CompleteMultipartUploadRequest;
    return std::make_tuple(record::field("fileId", &R::fileId), record::field("uploadId", &R::uploadId),
                           record::field("key", &R::key), record::field("name", &R::name),
                           record::field("size", &R::size), record::field("parts", &R::parts),
                           record::field("workspaceId", &R::workspaceId), record::field("folderId", &R::folderId));
  }
};

// POST files/multipart/abort (and the Transfer equivalent), answered by an IgnoredPayload.
struct AbortMultipartUploadRequest {
  std::string uploadId;
  std::string key;

  static constexpr auto fields() {
    using R = AbortMultipartUploadRequest;
    return std::make_tuple(record::field("uploadId", &R::uploadId), record::field("key", &R::key));
  }
};

// New versions

// POST files/<id>/versions/generate-upload-url.
struct GenerateVersionUploadUrlRequest {
  std::string name;
  std::int64_t size = 0;

  static constexpr auto fields() {
    using R = GenerateVersionUploadUrlRequest;
    return std::make_tuple(record::field("name", &R::name), record::field("size", &R::size));
  }
};

struct GenerateVersionUploadUrlResponse {
  std::string uploadUrl;
  std::string fileVersionId;
  std::string key;

  static constexpr auto fields() {
    using R = GenerateVersionUploadUrlResponse;
    return std::make_tuple(record::field("uploadUrl", &R::uploadUrl),
                           record::field("fileVersionId", &R::fileVersionId), record::field("key", &R::key));
  }
};

// POST files/<id>/versions, answered by a FileVersionDTO.
struct CreateFileVersionRequest {
  std::string fileVersionId;
  std::string name;
  std::int64_t size = 0;
  std::string key;

  static constexpr auto fields() {
    using R = CreateFileVersionRequest;
    return std::make_tuple(record::field("fileVersionId", &R::fileVersionId), record::field("name", &R::name),
                           record::field("size", &R::size), record::field("key", &R::key));
  }
};

// Only the id of the service's version object is read.
struct FileVersionDTO {
  std::string id;

  static constexpr auto fields() { return std::make_tuple(record::field("id", &FileVersionDTO::id)); }
};

// The body of requests that carry nothing: always the object {}, never null or an empty body.
struct EmptyBody {
  static constexpr auto fields() { return std::tuple<>(); }
};

// Folders and content operations

// POST folders, answered by a FolderDTO.
struct CreateFolderRequest {
  std::string name;
  std::optional<std::string> workspaceId = std::nullopt;
  std::optional<std::string> folderId = std::nullopt;

  static constexpr auto fields() {
    using R = CreateFolderRequest;
    return std::make_tuple(record::field("name", &R::name), record::field("workspaceId", &R::workspaceId),
                           record::field("folderId", &R::folderId));
  }
};

// PATCH files. An empty list is still sent, as [].
struct RenameFilesRequest {
  std::vector<std::string> fileIds;
  std::string name;

  static constexpr auto fields() {
    using R = RenameFilesRequest;
    return std::make_tuple(record::field("fileIds", &R::fileIds), record::field("name", &R::name));
  }
};

// PATCH folders.
struct RenameFoldersRequest {
  std::vector<std::string> folderIds;
  std::string name;

  static constexpr auto fields() {
    using R = RenameFoldersRequest;
    return std::make_tuple(record::field("folderIds", &R::folderIds), record::field("name", &R::name));
  }
};

// PATCH contents/move, contents/trash and contents/restore; the destination only for a move.
struct ContentSelectionRequest {
  std::optional<std::vector<std::string>> fileIds = std::nullopt;
  std::optional<std::vector<std::string>> folderIds = std::nullopt;
  std::optional<std::string> workspaceId = std::nullopt;
  std::optional<std::string> folderId = std::nullopt;

  static constexpr auto fields() {
    using R = ContentSelectionRequest;
    return std::make_tuple(record::field("fileIds", &R::fileIds), record::field("folderIds", &R::folderIds),
                           record::field("workspaceId", &R::workspaceId), record::field("folderId", &R::folderId));
  }
};

// The data of an answer nobody reads: any JSON value is accepted and nothing is kept.
struct IgnoredPayload {
  static IgnoredPayload decodeJSON(const json::Value&, const json::CodingPath&) { return {}; }
};

}  // namespace orvane
