#pragma once

// Pushes file-manager changes to the service. New files go up as one presigned upload or, above
// the multipart threshold, in resumable parts; a creation interrupted after the service did
// something keeps a resume row, so running it again with the same template id goes on where it
// stopped. Every change is written into the mirror and noted as a local write-back.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "kit/client/APIClient.h"
#include "kit/sync/SyncDatabase.h"
#include "kit/writeback/S3Uploader.h"
#include "kit/writeback/WriteBackError.h"
#include "kit/writeback/WriteBackRecords.h"
#include "platform/progress/Progress.h"

namespace orvane {

// What a new version's upload came to.
struct VersionUploadOutcome {
  enum class Kind { uploaded, identical, conflicted };
  Kind kind = Kind::uploaded;
  SyncItem item;
  // With conflicted: the service's version stayed active, so the contents must be fetched again.
  bool shouldFetchRemote = false;
  friend bool operator==(const VersionUploadOutcome&, const VersionUploadOutcome&) = default;
};

class WriteBackService {
 public:
  static constexpr std::int64_t multipartThreshold = 536'870'912;  // 512 MiB
  static constexpr std::int64_t partSize = 67'108'864;             // 64 MiB
  // The share of the caller's progress units that the bytes of a change take.
  static constexpr std::int64_t uploadProgressBudget = 90;

  WriteBackService(std::shared_ptr<const APIClient> apiClient, std::shared_ptr<const SyncDatabase> database,
                   S3Uploader s3Uploader);

  // The new file's item as now stored in the mirror. A part size below one throws
  // std::invalid_argument before anything is sent.
  SyncItem createFile(const std::string& templateId, const std::string& typedName,
                      const std::filesystem::path& contents, const SyncItem& parent, const std::string& domain,
                      progress::Progress* progress = nullptr, std::int64_t threshold = multipartThreshold,
                      std::int64_t partBytes = partSize, std::stop_token stop = {}) const;

  // Records that this device changed the item; a failure is dropped.
  void noteLocalWriteBack(const std::string& entityId, const std::string& domainId) const;

  // ---- new versions and version conflicts (WriteBackVersions.cpp) ----
  static constexpr std::int64_t versionSizeLimit = 5'368'709'120;  // 5 GiB
  VersionUploadOutcome uploadNewVersion(const SyncItem& item, const std::filesystem::path& contents,
                                        const std::optional<std::string>& typedName,
                                        const std::optional<std::string>& baseContentVersion,
                                        const std::string& domain, progress::Progress* progress = nullptr,
                                        std::int64_t sizeLimit = versionSizeLimit, std::stop_token stop = {}) const;

  // ---- folders, renames, moves and trash (WriteBackStructure.cpp) ----
  SyncItem createFolder(const std::string& templateId, const std::string& name, const SyncItem& parent,
                        const std::string& domain) const;
  SyncItem rename(const SyncItem& item, const std::string& typedName) const;
  SyncItem move(const SyncItem& item, const SyncItem& toParent) const;
  SyncItem trash(const SyncItem& item) const;
  SyncItem restore(const SyncItem& item) const;
  void purgeLocally(const SyncItem& item) const;
  // A late folder twin (LateFolderTwins.h) to the trash, unless the service holds something in
  // it: true when it went.
  bool trashLateTwin(const SyncItem& seen) const;

  const APIClient& apiClient() const { return *apiClient_; }
  const SyncDatabase& database() const { return *database_; }
  const S3Uploader& s3Uploader() const { return s3Uploader_; }

 private:
  struct Upload;
  SyncItem createFileOnce(const Upload& upload, const std::optional<OpResume>& kept) const;
  SyncItem uploadSingle(const Upload& upload) const;
  SyncItem createRegularFile(const Upload& upload, const std::string& fileId, const std::string& key) const;
  SyncItem uploadMultipart(const Upload& upload, const std::optional<OpResume>& kept) const;
  SyncItem finishMultipart(const Upload& upload, const std::string& fileId, const std::string& uploadId,
                           const std::string& key, std::vector<UploadedPart> done) const;
  void abortMultipart(const Upload& upload, const std::string& uploadId, const std::string& key) const;
  SyncItem recordCreatedFile(const FileDTO& file, const std::string& domain) const;

  std::shared_ptr<const APIClient> apiClient_;
  std::shared_ptr<const SyncDatabase> database_;
  S3Uploader s3Uploader_;
};

}  // namespace orvane
