/*
 * Declares the JSON bodies of the Transfer requests as plain structs. Each struct lists its
 * members with their JSON keys in a static fields() tuple, which decodeBody uses to fill it. Sizes
 * stay signed as sent, so negative values reach the handlers' own checks. Optional members may be
 * absent from a body.
 */
#pragma once

// The bodies of the Transfer requests. The part URLs and the abort share the write-back's bodies.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/record/Fields.h"
#include "testing/fakeservice/WriteRequests.h"

namespace orvane::testing::requests {

struct GenerateTransferId {
  // Signed, so a negative size reaches targets::requireSize in generateId and is refused there
  // instead of wrapping around.
  std::int64_t size = 0;
  static constexpr auto fields() { return std::make_tuple(field("size", &GenerateTransferId::size)); }
};

// Both a single upload's signed URL and a multipart upload's initiation.
struct TransferUpload {
  std::string fileName;
  static constexpr auto fields() { return std::make_tuple(field("fileName", &TransferUpload::fileName)); }
};

struct CompleteTransferMultipart {
  std::string uploadId;
  std::string key;
  std::vector<UploadedPart> parts;
  std::string name;
  std::int64_t size = 0;
  std::string fileId;
  static constexpr auto fields() {
    using C = CompleteTransferMultipart;
    return std::make_tuple(field("uploadId", &C::uploadId), field("key", &C::key), field("parts", &C::parts),
                           field("name", &C::name), field("size", &C::size), field("fileId", &C::fileId));
  }
};

// One file uploaded into the Transfer. Its fileId and key must match an upload this Transfer
// minted, and its size must equal the stored object's size, or completion is refused with 409.
struct TransferLocalFile {
  std::string fileId;
  std::string name;
  std::int64_t size = 0;
  std::string key;
  std::optional<std::string> relativePath;
  static constexpr auto fields() {
    using F = TransferLocalFile;
    return std::make_tuple(field("fileId", &F::fileId), field("name", &F::name), field("size", &F::size),
                           field("key", &F::key), field("relativePath", &F::relativePath));
  }
};

// The listed folder and file ids are filtered down to those the user can still see, while files
// holds the uploaded ones.
struct CompleteTransfer {
  std::vector<std::string> folderIds;
  std::vector<std::string> fileIds;
  std::vector<TransferLocalFile> files;
  static constexpr auto fields() {
    return std::make_tuple(field("folderIds", &CompleteTransfer::folderIds),
                           field("fileIds", &CompleteTransfer::fileIds), field("files", &CompleteTransfer::files));
  }
};

// An absent member leaves that option as it was, and a present one is range-checked before any
// lookup.
struct TransferOptions {
  std::optional<std::string> password;
  std::optional<std::int64_t> expiredDays;
  static constexpr auto fields() {
    return std::make_tuple(field("password", &TransferOptions::password),
                           field("expiredDays", &TransferOptions::expiredDays));
  }
};

// Decoded only to check the body's form; the owner's poll never compares the password.
struct TransferPoll {
  std::optional<std::string> password;
  static constexpr auto fields() { return std::make_tuple(field("password", &TransferPoll::password)); }
};

}  // namespace orvane::testing::requests
