/*
 * Creates a file on the service from local contents and records it in the mirror, and survives
 * restarts through a resume row keyed by the template id. Files no larger than the threshold get
 * one presigned PUT followed by files/regular; larger ones go through multipart initiate, per-part
 * URLs, part PUTs and complete. The resume row is written after each step whose result would
 * otherwise be lost, together with the size and SHA-256 of the bytes, so a later call for the same
 * content skips finished work. A row kept for other content, or one the service refuses, is
 * dropped or aborted, and the upload starts over.
 */
#include "kit/writeback/WriteBackService.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "kit/sync/FinderNaming.h"
#include "kit/sync/SyncItemMapper.h"
#include "kit/writeback/ContentHasher.h"
#include "kit/writeback/EnvelopeData.h"
#include "kit/writeback/FileSizeAttribute.h"
#include "platform/concurrency/Cancellation.h"
#include "kit/writeback/ParentPlacement.h"
#include "kit/writeback/WriteBackLog.h"

namespace orvane {
namespace {

// The kinds of resume row; createFileOnce chooses its path by comparing a row's kind with these.
constexpr const char* kCreateFile = "create_file";
constexpr const char* kCreateFileMultipart = "create_file_multipart";

// What a resume row's bytes were made from. A row is reused only for the same content, so bytes
// uploaded for older content are never attached to newer content, and parts never mix.
struct UploadedContent {
  std::int64_t size = 0;
  std::string sha256;
  // Absent for a single upload; for multipart, the parts sent so far.
  std::optional<std::vector<UploadedPart>> parts = std::nullopt;

  static constexpr auto fields() {
    return std::make_tuple(record::field("size", &UploadedContent::size),
                           record::field("sha256", &UploadedContent::sha256),
                           record::field("parts", &UploadedContent::parts));
  }
};

// A row with no bytes, or with JSON that does not decode, counts as no content, which createFile
// treats as a mismatch.
std::optional<UploadedContent> uploadedContent(const OpResume& row) {
  if (!row.partsJson) return std::nullopt;
  try {
    return json::decodeBytes<UploadedContent>(*row.partsJson);
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
}

url::URL parsedURL(const std::string& text) {
  auto parsed = url::URL::parse(text);
  // A presigned URL that does not parse is reported as the item not being on the service.
  if (!parsed) throw WriteBackError(WriteBackError::Kind::itemNotFound);
  return *parsed;
}

// Classifies a caught exception by rethrowing it; only CancellationError counts.
bool isTaskCancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

struct WriteBackService::Upload {
  std::string templateId;
  std::string name;
  std::int64_t size = 0;
  std::string sha256;
  std::filesystem::path contents;
  SyncItem parent;
  std::string domain;
  progress::Progress* progress = nullptr;
  std::int64_t threshold = 0;
  std::int64_t partSize = 0;
  std::stop_token stop;

  // Checks the stop token through throwIfCancelled, then the progress's own cancelled flag.
  void checkCancelled() const {
    throwIfCancelled(stop);
    if (progress != nullptr && progress->isCancelled()) throw CancellationError();
  }
};

WriteBackService::WriteBackService(std::shared_ptr<const APIClient> apiClient,
                                   std::shared_ptr<const SyncDatabase> database, S3Uploader s3Uploader)
    : apiClient_(std::move(apiClient)), database_(std::move(database)), s3Uploader_(std::move(s3Uploader)) {}

SyncItem WriteBackService::createFile(const std::string& templateId, const std::string& typedName,
                                      const std::filesystem::path& contents, const SyncItem& parent,
                                      const std::string& domain, progress::Progress* progress,
                                      std::int64_t threshold, std::int64_t partBytes, std::stop_token stop) const {
  // A part size of zero would divide by zero; refused before anything is sent.
  if (partBytes <= 0) throw std::invalid_argument("the part size of a multipart upload must be positive");
  Upload upload;
  upload.templateId = templateId;
  upload.name = FinderNaming::desanitize(typedName);
  if (upload.name.empty()) throw WriteBackError(WriteBackError::Kind::invalidName);
  // Size and hash are taken before anything is sent, because they decide whether a kept resume row
  // matches this content.
  upload.size = fileSizeAttribute(contents);
  upload.sha256 = ContentHasher::sha256(contents);
  upload.contents = contents;
  upload.parent = parent;
  upload.domain = domain;
  upload.progress = progress;
  upload.threshold = threshold;
  upload.partSize = partBytes;
  upload.stop = stop;

  std::optional<OpResume> kept = database_->opResume(templateId);
  if (kept) {
    const auto content = uploadedContent(*kept);
    if (!content || content->size != upload.size || content->sha256 != upload.sha256) {
      // The row belongs to other bytes: start over rather than attach them to this content.
      if (kept->kind == kCreateFileMultipart && kept->uploadId && kept->uploadKey) {
        abortMultipart(upload, *kept->uploadId, *kept->uploadKey);
      } else {
        database_->clearOpResume(templateId);
      }
      kept.reset();
    }
  }
  // The retry happens at most once: it runs only when a row was kept, and the second call passes
  // no row.
  try {
    return createFileOnce(upload, kept);
  } catch (...) {
    // The service may no longer know a kept key or upload id: drop the row and start over once.
    if (!kept || !isClientRefusal(std::current_exception())) throw;
    database_->clearOpResume(templateId);
    return createFileOnce(upload, std::nullopt);
  }
}

SyncItem WriteBackService::createFileOnce(const Upload& upload, const std::optional<OpResume>& kept) const {
  // A size equal to the threshold still goes as a single PUT; only larger files go multipart.
  if (!kept) return upload.size > upload.threshold ? uploadMultipart(upload, std::nullopt) : uploadSingle(upload);
  if (kept->kind == kCreateFileMultipart) return uploadMultipart(upload, kept);
  // A single-upload row is written only once the bytes are in storage, so resuming goes straight
  // to registering the file.
  if (kept->backendId && kept->uploadKey) return createRegularFile(upload, *kept->backendId, *kept->uploadKey);
  // A single-upload row without its file id or key cannot be resumed.
  throw WriteBackError(WriteBackError::Kind::itemNotFound);
}

SyncItem WriteBackService::uploadSingle(const Upload& upload) const {
  GenerateUploadUrlRequest request{upload.name, upload.size};
  placeUnder(request, upload.parent);
  const auto target = dataOf(
      apiClient_->post<GenerateUploadUrlResponse>("files/generate-upload-url", upload.domain, {}, request, upload.stop));
  s3Uploader_.uploadFile(upload.contents, parsedURL(target.uploadUrl), upload.progress, uploadProgressBudget,
                         upload.stop);
  // Recorded between the PUT and files/regular, so if registering fails, the next attempt for the
  // same content skips the upload.
  database_->recordOpResume(OpResume{upload.templateId, upload.domain, kCreateFile, target.fileId, target.key,
                                     std::nullopt, json::encodeBytes(UploadedContent{upload.size, upload.sha256}),
                                     database_->now()});
  return createRegularFile(upload, target.fileId, target.key);
}

SyncItem WriteBackService::createRegularFile(const Upload& upload, const std::string& fileId,
                                             const std::string& key) const {
  CreateRegularFileRequest request{fileId, upload.name, upload.size, key};
  placeUnder(request, upload.parent);
  const FileDTO file = dataOf(apiClient_->post<FileDTO>("files/regular", upload.domain, {}, request, upload.stop));
  return recordCreatedFile(file, upload.domain);
}

SyncItem WriteBackService::uploadMultipart(const Upload& upload, const std::optional<OpResume>& kept) const {
  std::string fileId;
  std::string uploadId;
  std::string key;
  std::vector<UploadedPart> done;
  // Resumes only when the row holds all three ids; otherwise a new upload is initiated and the
  // row's parts are ignored.
  if (kept && kept->backendId && kept->uploadId && kept->uploadKey) {
    fileId = *kept->backendId;
    uploadId = *kept->uploadId;
    key = *kept->uploadKey;
    if (auto content = uploadedContent(*kept); content && content->parts) done = *content->parts;
  } else {
    const auto started = dataOf(apiClient_->post<InitiateMultipartUploadResponse>(
        "files/multipart/initiate", upload.domain, {}, InitiateMultipartUploadRequest{upload.name, upload.size},
        upload.stop));
    fileId = started.fileId;
    uploadId = started.uploadId;
    key = started.key;
    // Written straight after initiate with no parts, so the service's upload id survives a crash
    // before the first part.
    database_->recordOpResume(OpResume{upload.templateId, upload.domain, kCreateFileMultipart, fileId, key, uploadId,
                                       json::encodeBytes(UploadedContent{upload.size, upload.sha256, done}),
                                       database_->now()});
  }
  try {
    return finishMultipart(upload, fileId, uploadId, key, std::move(done));
  } catch (...) {
    const auto failure = std::current_exception();
    // Only a client refusal or a cancellation aborts the upload on the service; any other failure
    // keeps the row for a later resume.
    if (isClientRefusal(failure) || isTaskCancellation(failure)) abortMultipart(upload, uploadId, key);
    throw;
  }
}

SyncItem WriteBackService::finishMultipart(const Upload& upload, const std::string& fileId,
                                           const std::string& uploadId, const std::string& key,
                                           std::vector<UploadedPart> done) const {
  const std::vector<int> all = S3Uploader::partNumbers(upload.size, upload.partSize);
  const int partCount = static_cast<int>(all.size());
  std::set<std::int64_t> finished;
  for (const auto& part : done) finished.insert(part.partNumber);
  // Parts the row already holds are skipped: size 10 with part size 4 gives parts 1 to 3, and if
  // part 2 is done, only 1 and 3 are requested.
  std::vector<std::int64_t> missing;
  for (int number : all) {
    if (!finished.contains(number)) missing.push_back(number);
  }

  if (!missing.empty()) {
    auto urls = dataOf(apiClient_->post<std::vector<PartUploadURL>>(
        "files/multipart/urls", upload.domain, {}, GetMultipartUploadUrlsRequest{uploadId, key, missing}, upload.stop));
    // The service must give exactly one URL per requested part, or the upload cannot be completed.
    if (urls.size() != missing.size()) throw WriteBackError(WriteBackError::Kind::itemNotFound);
    std::sort(urls.begin(), urls.end(), [](const auto& a, const auto& b) { return a.partNumber < b.partNumber; });
    for (const auto& part : urls) {
      // Checked before each part; a part already in flight is left to the stop token passed to the
      // PUT.
      upload.checkCancelled();
      // Each part's progress share is computed against the count of all parts, so a resumed upload
      // adds only the shares of the parts still missing.
      const url::URL target = parsedURL(part.uploadUrl);
      // Each part streams from disk: none of it is held in memory.
      const std::string etag = s3Uploader_.uploadFilePart(
          upload.contents, static_cast<int>(part.partNumber), upload.partSize, upload.size, target, upload.progress,
          S3Uploader::transferUnits(static_cast<int>(part.partNumber), partCount, uploadProgressBudget), upload.stop);
      done.push_back(UploadedPart{etag, part.partNumber});
      // The row is rewritten after every part, so a crash loses at most the part in flight.
      database_->recordOpResume(OpResume{upload.templateId, upload.domain, kCreateFileMultipart, fileId, key, uploadId,
                                         json::encodeBytes(UploadedContent{upload.size, upload.sha256, done}),
                                         database_->now()});
    }
  }

  // Kept parts and new parts can arrive out of order, so completion lists them sorted by part
  // number.
  std::sort(done.begin(), done.end(), [](const auto& a, const auto& b) { return a.partNumber < b.partNumber; });
  CompleteMultipartUploadRequest request{fileId, uploadId, key, upload.name, upload.size, done};
  placeUnder(request, upload.parent);
  const FileDTO file =
      dataOf(apiClient_->post<FileDTO>("files/multipart/complete", upload.domain, {}, request, upload.stop));
  return recordCreatedFile(file, upload.domain);
}

void WriteBackService::abortMultipart(const Upload& upload, const std::string& uploadId, const std::string& key) const {
  // Failures in either step are logged, not thrown, so the caller's own error is never replaced,
  // and the row is cleared even when the abort request fails.
  try {
    apiClient_->post<IgnoredPayload>("files/multipart/abort", upload.domain, {},
                                     AbortMultipartUploadRequest{uploadId, key});
  } catch (const std::exception& e) {
    writeBackLog().error("orvane writeback: multipart abort failed for " + uploadId + ": " + e.what());
  }
  try {
    database_->clearOpResume(upload.templateId);
  } catch (const std::exception& e) {
    writeBackLog().error("orvane writeback: clearOpResume after abort failed for " + upload.templateId + ": " +
                         e.what());
  }
}

SyncItem WriteBackService::recordCreatedFile(const FileDTO& file, const std::string& domain) const {
  SyncItem item = SyncItemMapper::item(file, domain);
  try {
    // A failed upsert is only logged, because the file already exists on the service and the item
    // is still returned.
    database_->upsert({item});
  } catch (const std::exception& e) {
    writeBackLog().error("orvane writeback: post-upload upsert failed for file " + file.id + ": " + e.what());
  }
  noteLocalWriteBack(item.id, domain);
  return item;
}

void WriteBackService::noteLocalWriteBack(const std::string& entityId, const std::string& domainId) const {
  try {
    // Any failure is ignored, so noting the write-back never fails a creation that has already
    // finished.
    database_->recordLocalWriteBack(domainId, entityId, database_->now());
  } catch (...) {
  }
}

}  // namespace orvane
