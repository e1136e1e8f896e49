/*
 * Declares the concrete Transfer protocol behind TransferServicing. Every public call is const,
 * and the three members are shared handles, so one instance serves the concurrent calls the
 * interface allows. A local file goes up either in one presigned PUT or as a multipart upload
 * whose steps chain through their types. initiateMultipartUpload yields a StartedUpload, whose
 * uploadId and key drive uploadParts, and the parts it returns feed completeMultipartUpload.
 * abortMultipartUpload takes the same uploadId and key.
 */
#pragma once

// The Transfer protocol over the REST client; presigned uploads through the S3 uploader. Holds no
// state of its own: copies share the client, the uploader's URL session and the clock.

#include <memory>

#include "kit/client/APIClient.h"
#include "kit/transfer/TransferError.h"
#include "kit/transfer/TransferServicing.h"
#include "kit/writeback/S3Uploader.h"
#include "platform/concurrency/ContinuousClock.h"

namespace orvane {

// Final, and it overrides each pure virtual of TransferServicing.
class TransferService final : public TransferServicing {
 public:
  // The zip wait measures its durations on clock.
  TransferService(std::shared_ptr<const APIClient> apiClient, S3Uploader s3Uploader,
                  std::shared_ptr<const ContinuousClock> clock = ContinuousClock::system());

  std::string generateId(std::int64_t totalSize, const std::string& quivelId, std::stop_token stop) const override;
  TransferLocalFile uploadLocalFile(const std::filesystem::path& at, const std::optional<std::string>& relativePath,
                                    const std::string& transferId, progress::Progress* progress,
                                    std::int64_t partSize, std::int64_t singlePutLimit,
                                    std::stop_token stop) const override;
  TransferDTO complete(const std::string& transferId, const std::string& quivelId,
                       const std::vector<std::string>& folderIds, const std::vector<std::string>& fileIds,
                       const std::vector<TransferLocalFile>& files, std::stop_token stop) const override;
  void setOptions(const std::string& transferId, const std::string& quivelId,
                  const std::optional<std::string>& password, const std::optional<std::int64_t>& expireDays,
                  std::stop_token stop) const override;
  url::URL waitForZip(const std::string& transferId, const url::URL& webBaseURL, const std::string& quivelUsername,
                      const std::optional<std::string>& password, std::chrono::nanoseconds pollEvery,
                      std::chrono::nanoseconds timeout, std::stop_token stop) const override;
  void cancelUpload(const std::string& transferId, std::stop_token stop) const override;
  TransferHistoryPage history(const std::string& quivelId, std::int64_t page, std::int64_t limit,
                              std::stop_token stop) const override;
  TransferDTO pollTransfer(const std::string& transferId, std::stop_token stop) const override;
  void expire(const std::string& transferId, const std::string& quivelId, std::stop_token stop) const override;
  PlanDTO fetchPlan(const std::string& quivelId, std::stop_token stop) const override;

 private:
  // Every upload helper takes this same context by const reference, so one file's settings reach
  // each step unchanged.
  struct MultipartUploadContext;
  // Carries the three values a started multipart upload needs later: the completion needs all of
  // them, and the parts need only uploadId and key.
  struct StartedUpload {
    std::string fileId;
    std::string uploadId;
    std::string key;
  };

  TransferLocalFile uploadSingle(const MultipartUploadContext& context) const;
  TransferLocalFile uploadMultipart(const MultipartUploadContext& context) const;
  StartedUpload initiateMultipartUpload(const MultipartUploadContext& context) const;
  std::vector<UploadedPart> uploadParts(const std::string& uploadId, const std::string& key,
                                        const MultipartUploadContext& context) const;
  // Takes the parts by value, so a caller may move the result of uploadParts in.
  TransferLocalFile completeMultipartUpload(const StartedUpload& upload, std::vector<UploadedPart> parts,
                                            const MultipartUploadContext& context) const;
  // Never fails: a failed abort leaves a log line.
  void abortMultipartUpload(const std::string& uploadId, const std::string& key) const;
  bool pollZipReady(const std::string& transferId, const std::optional<std::string>& password,
                    std::stop_token stop) const;

  std::shared_ptr<const APIClient> apiClient_;
  S3Uploader s3Uploader_;
  std::shared_ptr<const ContinuousClock> clock_;
};

}  // namespace orvane
