#pragma once

// What the application's Transfer flow needs of the service's Transfer protocol. Every operation
// blocks until it ends, may run on any thread alongside the others, and is cancelled through
// its stop token.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "kit/client/ServiceRecords.h"
#include "kit/transfer/TransferRecords.h"
#include "platform/progress/Progress.h"
#include "platform/url/URL.h"

namespace orvane {

class TransferServicing {
 public:
  virtual ~TransferServicing() = default;

  // Reserves a Transfer for totalSize bytes; its id.
  virtual std::string generateId(std::int64_t totalSize, const std::string& quivelId, std::stop_token stop) const = 0;

  // Sends one local file into the Transfer: in one PUT up to singlePutLimit bytes, else in parts
  // of partSize bytes. The file adds 100 units of child progress to progress.
  virtual TransferLocalFile uploadLocalFile(const std::filesystem::path& at,
                                            const std::optional<std::string>& relativePath,
                                            const std::string& transferId, progress::Progress* progress,
                                            std::int64_t partSize, std::int64_t singlePutLimit,
                                            std::stop_token stop) const = 0;

  // Completes the Transfer with synced folders and files and the uploaded local files.
  virtual TransferDTO complete(const std::string& transferId, const std::string& quivelId,
                               const std::vector<std::string>& folderIds, const std::vector<std::string>& fileIds,
                               const std::vector<TransferLocalFile>& files, std::stop_token stop) const = 0;

  virtual void setOptions(const std::string& transferId, const std::string& quivelId,
                          const std::optional<std::string>& password, const std::optional<std::int64_t>& expireDays,
                          std::stop_token stop) const = 0;

  // Polls every pollEvery until the service has the Transfer's archive; the share link.
  virtual url::URL waitForZip(const std::string& transferId, const url::URL& webBaseURL,
                              const std::string& quivelUsername, const std::optional<std::string>& password,
                              std::chrono::nanoseconds pollEvery, std::chrono::nanoseconds timeout,
                              std::stop_token stop) const = 0;

  virtual void cancelUpload(const std::string& transferId, std::stop_token stop) const = 0;

  // One page of the quivel's past Transfers; the rows' quivel fields are left for the caller.
  virtual TransferHistoryPage history(const std::string& quivelId, std::int64_t page, std::int64_t limit,
                                      std::stop_token stop) const = 0;

  virtual TransferDTO pollTransfer(const std::string& transferId, std::stop_token stop) const = 0;

  virtual void expire(const std::string& transferId, const std::string& quivelId, std::stop_token stop) const = 0;

  // The plan that limits a Transfer's options.
  virtual PlanDTO fetchPlan(const std::string& quivelId, std::stop_token stop) const = 0;
};

}  // namespace orvane
