#pragma once

// The JSON records of the Transfer protocol. Requests are only encoded (keys in field order, an
// absent optional left out); answers are only decoded (unknown members ignored, optional members
// absent when missing or null). TransferLocalFile is both. The multipart records shared with the
// write-back live in kit/writeback/WriteBackRecords.h.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kit/writeback/WriteBackRecords.h"
#include "platform/record/Equality.h"
#include "platform/record/Fields.h"

namespace orvane {

// ---- records the caller keeps ----

// One uploaded local file, listed again when the Transfer is completed.
struct TransferLocalFile {
  std::string fileId;
  std::string name;
  std::int64_t size = 0;
  std::string key;
  std::optional<std::string> relativePath = std::nullopt;

  static constexpr auto fields() {
    using R = TransferLocalFile;
    return std::make_tuple(record::field("fileId", &R::fileId), record::field("name", &R::name),
                           record::field("size", &R::size), record::field("key", &R::key),
                           record::field("relativePath", &R::relativePath));
  }
  friend bool operator==(const TransferLocalFile& a, const TransferLocalFile& b) { return record::equal(a, b); }
};

// A Transfer as the service describes it. Its times stay the service's text.
struct TransferDTO {
  std::string id;
  std::optional<std::string> zipKey = std::nullopt;  // absent until the archive exists
  std::optional<std::string> urlZip = std::nullopt;
  std::optional<std::string> expiredAt = std::nullopt;
  std::optional<std::string> createdAt = std::nullopt;

  static constexpr auto fields() {
    using R = TransferDTO;
    return std::make_tuple(record::field("id", &R::id), record::field("zip_key", &R::zipKey),
                           record::field("url_zip", &R::urlZip), record::field("expired_at", &R::expiredAt),
                           record::field("created_at", &R::createdAt));
  }
  friend bool operator==(const TransferDTO& a, const TransferDTO& b) { return record::equal(a, b); }
};

// One past Transfer. The quivel it was listed for is not in the JSON: decoding leaves both
// quivel fields empty and the caller fills them in.
struct TransferHistoryRow {
  TransferDTO transfer;
  std::int64_t filesCount = 0;
  std::int64_t foldersCount = 0;
  std::int64_t viewCount = 0;
  std::int64_t downloadCount = 0;
  std::string quivelId = {};
  std::string quivelUsername = {};

  static constexpr auto fields() {
    using R = TransferHistoryRow;
    return std::make_tuple(record::field("transfer", &R::transfer), record::field("files_count", &R::filesCount),
                           record::field("folders_count", &R::foldersCount),
                           record::field("view_count", &R::viewCount),
                           record::field("download_count", &R::downloadCount));
  }
  friend bool operator==(const TransferHistoryRow& a, const TransferHistoryRow& b) {
    return record::equal(a, b) && text::equal(a.quivelId, b.quivelId) &&
           text::equal(a.quivelUsername, b.quivelUsername);
  }
};

// One page of history: the rows and the service's count of all of them.
struct TransferHistoryPage {
  std::vector<TransferHistoryRow> rows;
  std::int64_t total = 0;
  friend bool operator==(const TransferHistoryPage&, const TransferHistoryPage&) = default;
};

// ---- requests and answers of the Transfer service ----

// POST transfers/generate-id, answered by the new id as a bare JSON string.
struct GenerateTransferIdRequest {
  std::int64_t size = 0;
  static constexpr auto fields() { return std::make_tuple(record::field("size", &GenerateTransferIdRequest::size)); }
};

// POST transfers/<id>/upload/generate-signed-url and .../upload/multipart/initiate.
struct TransferFileNameRequest {
  std::string fileName;
  static constexpr auto fields() {
    return std::make_tuple(record::field("fileName", &TransferFileNameRequest::fileName));
  }
};
using GenerateTransferUploadUrlRequest = TransferFileNameRequest;
using InitiateTransferMultipartUploadRequest = TransferFileNameRequest;

struct GenerateTransferUploadUrlResponse {
  std::string url;
  std::string id;
  std::string key;

  static constexpr auto fields() {
    using R = GenerateTransferUploadUrlResponse;
    return std::make_tuple(record::field("url", &R::url), record::field("id", &R::id), record::field("key", &R::key));
  }
};

struct InitiateTransferMultipartUploadResponse {
  std::string uploadId;
  std::string key;
  std::string id;

  static constexpr auto fields() {
    using R = InitiateTransferMultipartUploadResponse;
    return std::make_tuple(record::field("uploadId", &R::uploadId), record::field("key", &R::key),
                           record::field("id", &R::id));
  }
};

// POST transfers/upload/multipart/complete. Unlike the write-back's, no parent, parts third and
// the file id last.
struct CompleteTransferMultipartUploadRequest {
  std::string uploadId;
  std::string key;
  std::vector<UploadedPart> parts;  // by part number, ascending
  std::string name;
  std::int64_t size = 0;
  std::string fileId;

  static constexpr auto fields() {
    using R = CompleteTransferMultipartUploadRequest;
    return std::make_tuple(record::field("uploadId", &R::uploadId), record::field("key", &R::key),
                           record::field("parts", &R::parts), record::field("name", &R::name),
                           record::field("size", &R::size), record::field("fileId", &R::fileId));
  }
};

// POST transfers/<id>/upload/complete, answered by a TransferDTO. Empty lists are still sent.
struct CompleteTransferRequest {
  std::vector<std::string> folderIds;
  std::vector<std::string> fileIds;
  std::vector<TransferLocalFile> files;

  static constexpr auto fields() {
    using R = CompleteTransferRequest;
    return std::make_tuple(record::field("folderIds", &R::folderIds), record::field("fileIds", &R::fileIds),
                           record::field("files", &R::files));
  }
};

// PATCH transfers/<id>. Neither value: the empty object.
struct TransferOptionsRequest {
  std::optional<std::string> password = std::nullopt;
  std::optional<std::int64_t> expiredDays = std::nullopt;

  static constexpr auto fields() {
    using R = TransferOptionsRequest;
    return std::make_tuple(record::field("password", &R::password), record::field("expiredDays", &R::expiredDays));
  }
};

// POST transfers/<id> while waiting for the zip; without a password the same JSON as EmptyBody.
struct TransferPollWithPasswordRequest {
  std::optional<std::string> password = std::nullopt;
  static constexpr auto fields() {
    return std::make_tuple(record::field("password", &TransferPollWithPasswordRequest::password));
  }
};

struct TransferPollResponse {
  TransferDTO transfer;
  static constexpr auto fields() { return std::make_tuple(record::field("transfer", &TransferPollResponse::transfer)); }
};

}  // namespace orvane
