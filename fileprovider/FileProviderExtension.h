#pragma once

// The extension: one instance per domain (one synchronised quivel), made by the system, several
// possibly in one process, sharing that process's client stack (ExtensionProcess). It answers the
// system from the mirror database, downloads contents on demand and watches the network path so
// that the system retries once the service is reachable again.
//
// Start-up never fails: when the mirror database cannot be opened, the instance stays without
// one for its whole life and every database-bound entry answers cannotSynchronize (-2005); only
// a new instance tries again. The system calls the entries on threads of its own, any number at
// once; lookups and enumerator creation answer on the calling thread, content fetches on a task
// of their own (launchTask), which runs to its end even after invalidate().
//
// Made by make(); owned by the system (shared_ptr). The instance has no lock: everything is fixed
// at construction except the last path status, which only the monitor's serial queue touches.

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "fileprovider/ExtensionProcess.h"
#include "fileprovider/ThumbnailCache.h"
#include "kit/sync/SyncDatabase.h"
#include "platform/concurrency/SerialQueue.h"
#include "platform/fileprovider/Domain.h"
#include "platform/fileprovider/ReplicatedExtension.h"

namespace orvane::extension {

class FileProviderExtension final : public fileprovider::ReplicatedExtension,
                                    public fileprovider::Thumbnailing,
                                    public std::enable_shared_from_this<FileProviderExtension> {
 public:
  FileProviderExtension(const fileprovider::Domain& domain, std::shared_ptr<fileprovider::DomainManagement> system,
                        std::shared_ptr<const ExtensionProcess> process);
  ~FileProviderExtension() override;
  FileProviderExtension(const FileProviderExtension&) = delete;
  FileProviderExtension& operator=(const FileProviderExtension&) = delete;

  const std::string& domain() const { return domain_; }
  // Absent when the open failed.
  const std::shared_ptr<const SyncDatabase>& database() const { return mirror_.database; }
  const std::shared_ptr<const APIClient>& apiClient() const { return apiClient_; }
  const ThumbnailCache& thumbnailCache() const { return thumbnailCache_; }

  // Stops watching the network path; operations already running go on to their end.
  void invalidate() override;

  fileprovider::ProgressPtr item(const fileprovider::ItemIdentifier& identifier,
                                 fileprovider::ItemCompletion completion) override;
  fileprovider::ProgressPtr fetchContents(const fileprovider::ItemIdentifier& identifier,
                                          const std::optional<fileprovider::ItemVersion>& version,
                                          fileprovider::FetchContentsCompletion completion) override;
  std::shared_ptr<fileprovider::Enumerator> enumerator(
      const fileprovider::ItemIdentifier& containerItemIdentifier) override;

  // Writing back is not offered by this instance: these answer featureUnsupported.
  fileprovider::ProgressPtr createItem(fileprovider::ItemPtr itemTemplate, fileprovider::ItemFields fields,
                                       std::optional<std::filesystem::path> contents,
                                       fileprovider::CreateItemOptions options,
                                       fileprovider::ChangeItemCompletion completion) override;
  fileprovider::ProgressPtr modifyItem(fileprovider::ItemPtr item, fileprovider::ItemVersion baseVersion,
                                       fileprovider::ItemFields changedFields,
                                       std::optional<std::filesystem::path> newContents,
                                       fileprovider::ModifyItemOptions options,
                                       fileprovider::ChangeItemCompletion completion) override;
  fileprovider::ProgressPtr deleteItem(const fileprovider::ItemIdentifier& identifier,
                                       fileprovider::ItemVersion baseVersion,
                                       fileprovider::DeleteItemOptions options,
                                       fileprovider::ErrorCompletion completion) override;

  // Thumbnails: one task per call, one thread per identifier, all started together; every reply
  // and the final completion carry no error, with or without an image.
  fileprovider::ProgressPtr fetchThumbnails(
      const std::vector<fileprovider::ItemIdentifier>& itemIdentifiers, fileprovider::ThumbnailSize requestedSize,
      std::function<void(const fileprovider::ItemIdentifier& identifier, std::optional<fileprovider::Bytes> image,
                         std::exception_ptr error)>
          perThumbnail,
      fileprovider::ErrorCompletion completion) override;
  // One item's image, unscaled, or none; never fails.
  std::optional<std::string> thumbnailData(const fileprovider::ItemIdentifier& identifier) const;

  // The reply of a database-bound entry without a database (logged): cannotSynchronize.
  std::exception_ptr missingDatabaseError() const;

 private:
  struct PathWatch;  // what the monitor's handler reaches, weakly
  struct Mirror {
    std::shared_ptr<const SyncDatabase> database;  // absent when the open failed
    std::exception_ptr error;                      // the open's error
  };
  // Crash reporting, then the mirror database, as start-up runs them.
  Mirror startUp() const;

  void startPathMonitor();
  // The fetch's task: the row, then a placeholder or a download. Never throws.
  void fetchTask(const fileprovider::ItemIdentifier& identifier, const fileprovider::ProgressPtr& progress,
                 const fileprovider::FetchContentsCompletion& completion) const;
  // Completes the fetch itself, or throws the hydration's or the download's error.
  void downloadContents(const SyncItem& row, const fileprovider::ProgressPtr& progress,
                        const fileprovider::FetchContentsCompletion& completion) const;
  // The downloaded version as the row's base and, unless the row moved on since readRow was
  // read, as its active version, in one transaction.
  void recordDownloadedBase(const SyncItem& readRow, const std::optional<std::string>& versionId,
                            const std::string& digest) const;
  std::string databaseErrorDescription() const;

  const std::shared_ptr<const ExtensionProcess> process_;
  const std::string domain_;
  const fileprovider::Domain fileProviderDomain_;
  const std::shared_ptr<fileprovider::DomainManagement> system_;
  const std::shared_ptr<network::PathMonitoring> pathMonitor_;
  const std::shared_ptr<SerialQueue> pathQueue_;
  const Mirror mirror_;
  const std::shared_ptr<const APIClient> apiClient_;
  const ThumbnailCache thumbnailCache_;
  const std::shared_ptr<PathWatch> pathWatch_;
};

// The system's factory for this extension: one instance per domain, all over one process.
inline auto extensionFactory(std::shared_ptr<const ExtensionProcess> process) {
  return [process](const fileprovider::Domain& domain, std::shared_ptr<fileprovider::DomainManagement> system)
             -> std::shared_ptr<fileprovider::ReplicatedExtension> {
    return std::make_shared<FileProviderExtension>(domain, std::move(system), process);
  };
}

}  // namespace orvane::extension
