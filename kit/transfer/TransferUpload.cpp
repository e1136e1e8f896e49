// One local file into a Transfer: one presigned PUT up to the single-upload limit, else a
// multipart upload, part after part, aborted on the service when it fails after it started.
// Nothing is kept locally: an interrupted Transfer upload starts again from the beginning.

#include <algorithm>
#include <stdexcept>

#include "kit/transfer/TransferLog.h"
#include "kit/transfer/TransferRequests.h"
#include "kit/transfer/TransferService.h"
#include "kit/writeback/FileSizeAttribute.h"
#include "platform/concurrency/Cancellation.h"

namespace orvane {

using transfer::mapped;
using transfer::requiredData;
using transfer::transferPath;

namespace {

// Progress units for one file. A single PUT is given all of them; a multipart upload splits them
// over its parts through S3Uploader::transferUnits.
constexpr std::int64_t kFileProgressUnits = 100;

// Text from the service that does not parse as a URL is reported as an invalid response, like any
// other malformed answer.
url::URL answeredURL(const std::string& text) {
  auto parsed = url::URL::parse(text);
  if (!parsed) throw OrvaneAPIRequestError::invalidResponse();
  return *parsed;
}

}  // namespace

// Everything one file's upload needs, built once in uploadLocalFile and passed by reference to
// every step. progress may be null and is not owned here.
struct TransferService::MultipartUploadContext {
  std::filesystem::path fileURL;
  std::string name;
  std::int64_t size = 0;
  std::optional<std::string> relativePath;
  std::string transferId;
  progress::Progress* progress = nullptr;
  std::int64_t partSize = 0;
  std::stop_token stop;

  // The file record returned after a finished upload, carrying the service's file id and storage
  // key with the local name, size and relative path.
  TransferLocalFile result(const std::string& fileId, const std::string& key) const {
    return TransferLocalFile{fileId, name, size, key, relativePath};
  }
};

TransferLocalFile TransferService::uploadLocalFile(const std::filesystem::path& at,
                                                   const std::optional<std::string>& relativePath,
                                                   const std::string& transferId, progress::Progress* progress,
                                                   std::int64_t partSize, std::int64_t singlePutLimit,
                                                   std::stop_token stop) const {
  // A non-regular file gives 0 here, so it always goes by a single PUT.
  const std::int64_t size = fileSizeAttribute(at);
  const MultipartUploadContext context{at, at.filename().string(), size, relativePath, transferId,
                                       progress, partSize, stop};
  // The limit is inclusive. With a 100 MiB limit, a 100 MiB file goes by one PUT and a file one
  // byte larger goes multipart. partSize is checked only on the multipart path.
  if (size <= singlePutLimit) return uploadSingle(context);
  // A part size of zero would divide by zero; refused before anything is sent.
  if (partSize <= 0) throw std::invalid_argument("the part size of a multipart upload must be positive");
  return uploadMultipart(context);
}

// Asks the service for a presigned URL plus the file's id and key, then PUTs the whole file to
// that URL, all inside mapped.
TransferLocalFile TransferService::uploadSingle(const MultipartUploadContext& context) const {
  return mapped([&] {
    const auto answer = requiredData(apiClient_->post<GenerateTransferUploadUrlResponse>(
        transferPath(context.transferId).then("upload/generate-signed-url"), std::nullopt, {},
        GenerateTransferUploadUrlRequest{context.name}, context.stop));
    s3Uploader_.uploadFile(context.fileURL, answeredURL(answer.url), context.progress, kFileProgressUnits,
                           context.stop);
    return context.result(answer.id, answer.key);
  });
}

TransferLocalFile TransferService::uploadMultipart(const MultipartUploadContext& context) const {
  // Started outside the try, because before the service hands back an upload id there is nothing
  // to abort.
  const StartedUpload upload = mapped([&] { return initiateMultipartUpload(context); });
  try {
    // A failure in any part, or in the completion call, reaches the catch below.
    return completeMultipartUpload(upload, uploadParts(upload.uploadId, upload.key, context), context);
  } catch (...) {
    // The failure is captured before the abort runs. The abort swallows its own errors, so the
    // original failure is what is mapped and rethrown.
    const auto failure = std::current_exception();
    abortMultipartUpload(upload.uploadId, upload.key);
    std::rethrow_exception(mapTransferError(failure));
  }
}

TransferService::StartedUpload TransferService::initiateMultipartUpload(const MultipartUploadContext& context) const {
  const auto answer = requiredData(apiClient_->post<InitiateTransferMultipartUploadResponse>(
      transferPath(context.transferId).then("upload/multipart/initiate"), std::nullopt, {},
      InitiateTransferMultipartUploadRequest{context.name}, context.stop));
  return StartedUpload{answer.id, answer.uploadId, answer.key};
}

std::vector<UploadedPart> TransferService::uploadParts(const std::string& uploadId, const std::string& key,
                                                       const MultipartUploadContext& context) const {
  const std::vector<int> numbers = S3Uploader::partNumbers(context.size, context.partSize);
  auto urls = requiredData(apiClient_->post<std::vector<PartUploadURL>>(
      "transfers/upload/multipart/urls", std::nullopt, {},
      GetMultipartUploadUrlsRequest{uploadId, key, std::vector<std::int64_t>(numbers.begin(), numbers.end())},
      context.stop));
  // The service must answer one URL per requested part. A mismatch fails before any bytes are
  // sent, and uploadMultipart then aborts.
  if (urls.size() != numbers.size()) throw OrvaneAPIRequestError::invalidResponse();
  // Parts go out in ascending number whatever order the service answered in.
  std::sort(urls.begin(), urls.end(), [](const auto& a, const auto& b) { return a.partNumber < b.partNumber; });

  // The part count that transferUnits uses to share kFileProgressUnits among the parts.
  const int count = static_cast<int>(urls.size());
  std::vector<UploadedPart> parts;
  parts.reserve(urls.size());
  for (const PartUploadURL& part : urls) {
    // Cancellation is checked before each part, through both the stop token and the progress
    // object. Either one throws, which makes uploadMultipart abort the upload.
    throwIfCancelled(context.stop);
    if (context.progress != nullptr && context.progress->isCancelled()) throw CancellationError();
    const url::URL to = answeredURL(part.uploadUrl);
    const int k = static_cast<int>(part.partNumber);
    // Only this part's bytes are held in memory, read just before its PUT.
    const std::string bytes = S3Uploader::chunk(context.fileURL, k, context.partSize, context.size);
    const std::string etag = s3Uploader_.uploadPart(
        bytes, to, context.progress, S3Uploader::transferUnits(k, count, kFileProgressUnits), context.stop);
    parts.push_back(UploadedPart{etag, part.partNumber});
  }
  // Completion receives the parts in ascending part number.
  std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.partNumber < b.partNumber; });
  return parts;
}

TransferLocalFile TransferService::completeMultipartUpload(const StartedUpload& upload,
                                                           std::vector<UploadedPart> parts,
                                                           const MultipartUploadContext& context) const {
  // The answer's body is ignored. The result comes from the file id and key the initiation gave.
  apiClient_->post<IgnoredPayload>(
      "transfers/upload/multipart/complete", std::nullopt, {},
      CompleteTransferMultipartUploadRequest{upload.uploadId, upload.key, std::move(parts), context.name,
                                             context.size, upload.fileId},
      context.stop);
  return context.result(upload.fileId, upload.key);
}

// Errors are logged with the upload id and never rethrown, so the caller's own failure is the one
// that surfaces.
void TransferService::abortMultipartUpload(const std::string& uploadId, const std::string& key) const {
  // Runs after a cancellation too, so it goes without the caller's stop token.
  try {
    apiClient_->post<IgnoredPayload>("transfers/upload/multipart/abort", std::nullopt, {},
                                     AbortMultipartUploadRequest{uploadId, key});
  } catch (const std::exception& e) {
    transferLog().error("orvane transfer: multipart abort failed for " + uploadId + ": " + e.what());
  } catch (...) {
    transferLog().error("orvane transfer: multipart abort failed for " + uploadId + ": unknown error");
  }
}

}  // namespace orvane
