#pragma once

// Sends bytes to the presigned object-storage URLs the service hands out: a whole file streamed
// from disk in one PUT, or one part of a multipart upload whose answer carries the part's ETag.
// A presigned URL carries its own authorisation: no bearer token, no quivel header, no rate
// limiter.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/http/URLSession.h"
#include "platform/progress/Progress.h"
#include "platform/url/URL.h"

namespace orvane {

class S3UploadError : public std::exception {
 public:
  enum class Kind { httpStatus, missingETag, unreadableChunk };

  static S3UploadError httpStatus(int status);
  static S3UploadError missingETag() { return S3UploadError(Kind::missingETag); }
  static S3UploadError unreadableChunk() { return S3UploadError(Kind::unreadableChunk); }
  const char* what() const noexcept override;
  friend bool operator==(const S3UploadError& a, const S3UploadError& b) {
    return a.kind == b.kind && (a.kind != Kind::httpStatus || a.status == b.status);
  }

  Kind kind;
  int status = 0;  // with httpStatus

 private:
  explicit S3UploadError(Kind k) : kind(k) {}
};

class S3Uploader {
 public:
  explicit S3Uploader(std::shared_ptr<http::URLSession> urlSession);

  // The upload's progress joins parent as a child worth pendingUnitCount of its units (none when
  // there is no parent or the count is not positive). stop aborts the PUT.
  void uploadFile(const std::filesystem::path& file, const url::URL& to, progress::Progress* parent,
                  std::int64_t pendingUnitCount, std::stop_token stop = {}) const;
  // Streams part partNumber of the file (of partSize bytes, the last one shorter) straight from
  // disk; nothing of it is held in memory. Returns the part's ETag like uploadPart.
  std::string uploadFilePart(const std::filesystem::path& file, int partNumber, std::int64_t partSize,
                             std::int64_t fileSize, const url::URL& to, progress::Progress* parent,
                             std::int64_t pendingUnitCount, std::stop_token stop = {}) const;
  // Returns the part's ETag without its surrounding double quotes.
  std::string uploadPart(const std::string& bytes, const url::URL& to, progress::Progress* parent,
                         std::int64_t pendingUnitCount, std::stop_token stop = {}) const;

  // 1 to n, never fewer than one part. A part size below one throws std::invalid_argument.
  static std::vector<int> partNumbers(std::int64_t fileSize, std::int64_t partSize);
  // The share of budget that part k of n consumes; the shares of all parts sum to budget.
  static std::int64_t transferUnits(int forPart, int of, std::int64_t budget);
  // The bytes of one part, read from disk. A part beyond the end, a file that cannot be opened
  // or a short read throws unreadableChunk; a seek or read error is the file system's own
  // (std::filesystem::filesystem_error).
  static std::string chunk(const std::filesystem::path& file, int partNumber, std::int64_t partSize,
                           std::int64_t fileSize);

 private:
  static std::string etagOf(const http::Result& result);
  http::Result put(http::Request request, std::int64_t bodySize, progress::Progress* parent,
                   std::int64_t pendingUnitCount, std::stop_token stop) const;

  std::shared_ptr<http::URLSession> urlSession_;
};

}  // namespace orvane
