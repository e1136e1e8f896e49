#pragma once

// The extension: one instance per domain (one synchronised quivel), made by the system, several
// possibly in one process, sharing that process's client stack (ExtensionProcess). It answers the
// system from the mirror database, downloads contents on demand and watches the network path so
// that the system retries once the service is reachable again.
//
// Start-up never fails: when the mirror database cannot be opened, the instance stays without
// one for its whole life and every database-bound entry answers cannotSynchronize (-2005); only
// a new instance tries again. The system calls the entries on threads of its own, any number at
// once; lookups and enumerator creation answer on the calling thread, content fetches,
// creations, modifications and deletions on a task of their own each (launchTask), which runs to
// its end even after invalidate().
//
// Made by make(); owned by the system (shared_ptr). The instance has no lock: everything is fixed
// at construction except the last path status, which only the monitor's serial queue touches.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileprovider/ExtensionProcess.h"
#include "fileprovider/LateTwinSweep.h"
#include "fileprovider/ThumbnailCache.h"
#include "kit/sync/SyncDatabase.h"
#include "kit/writeback/WriteBackService.h"
#include "kit/transfer/TransferDraft.h"
#include "kit/transfer/TransferTarget.h"
#include "platform/concurrency/SerialQueue.h"
#include "platform/fileprovider/Domain.h"
#include "platform/fileprovider/ReplicatedExtension.h"

namespace orvane::extension {

class FileProviderExtension final : public fileprovider::ReplicatedExtension,
                                    public fileprovider::CustomAction,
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

  // The write side: each call returns its progress at once, carries the change to the service
  // through a write-back service of its own and completes once, before its progress ends. A new
  // item with mayAlreadyExist is only matched against the mirror; names never synchronised are
  // refused.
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

  // ---- Finder actions (FileProviderExtensionActions.cpp) ----
  // Synchronous: the completion is called before the returned progress (1 of 1) comes back.
  fileprovider::ProgressPtr performAction(const fileprovider::ActionIdentifier& actionIdentifier,
                                          const std::vector<fileprovider::ItemIdentifier>& itemIdentifiers,
                                          fileprovider::ErrorCompletion completion) override;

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

  // One write-back service for one create, modify or delete; nothing of it outlives the call.
  WriteBackService makeWriteBackService() const;

  // ---- creating items (FileProviderExtensionCreate.cpp) ----
  struct CreateCall;  // what one creation's task carries
  // Each answers the call exactly once, then marks its progress completed; none throws.
  void createFileTask(const CreateCall& call, const std::filesystem::path& contents) const;
  void createFolderTask(const CreateCall& call) const;
  void reconcileExistingFile(const CreateCall& call) const;
  void reconcileExistingFolder(const CreateCall& call) const;
  // Replies with the created row, then drops its resume row and ends the progress.
  void answerCreated(const CreateCall& call, SyncItem created, const char* step) const;

  // ---- modifying and deleting (FileProviderExtensionModify.cpp) ----
  struct ModifyContentsRequest;
  // The tasks of modifyItem and deleteItem: each completes once, then ends its progress. Never throw.
  void modifyContentsTask(const ModifyContentsRequest& request, const fileprovider::ProgressPtr& progress,
                          const fileprovider::ChangeItemCompletion& completion) const;
  void modifyMetadataTask(const fileprovider::ItemPtr& item, fileprovider::ItemFields changedFields,
                          const fileprovider::ProgressPtr& progress,
                          const fileprovider::ChangeItemCompletion& completion) const;
  void deleteTask(const fileprovider::ItemIdentifier& identifier, const fileprovider::ProgressPtr& progress,
                  const fileprovider::ErrorCompletion& completion) const;
  // After a version upload was answered: drops the item's resume row and, after a race, has the
  // system enumerate the working set again.
  void afterVersionUpload(const fileprovider::ItemIdentifier& identifier, const VersionUploadOutcome& outcome) const;

  // ---- Finder actions (FileProviderExtensionActions.cpp) ----
  // One selected item that can go into a Transfer.
  struct ResolvedItem {
    DraftItemKind kind;
    std::string orvaneId;
    std::string name;
    std::optional<double> size;
  };
  void sendTransferAction(const std::vector<fileprovider::ItemIdentifier>& itemIds,
                          const fileprovider::ErrorCompletion& completion) const;
  void openInWebAction(const std::vector<fileprovider::ItemIdentifier>& itemIds,
                       const fileprovider::ErrorCompletion& completion) const;
  // True when a draft was staged; false when nothing selected can be sent. Throws database errors.
  bool stageSendTransfer(const std::vector<fileprovider::ItemIdentifier>& itemIds) const;
  std::optional<TransferTarget> resolveTransferTarget() const;
  // The signal, then the application's URL, then (when the URL did not open) a launch.
  void notifyTransferStaged() const;
  void wakeContainingApp() const;
  // The link of the first selected item that has one. Throws database errors.
  std::optional<url::URL> webURLForSelection(const std::vector<fileprovider::ItemIdentifier>& itemIds) const;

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
  const std::shared_ptr<LateTwinSweep> lateTwins_;
};

// The system's factory for this extension: one instance per domain, all over one process.
inline auto extensionFactory(std::shared_ptr<const ExtensionProcess> process) {
  return [process](const fileprovider::Domain& domain, std::shared_ptr<fileprovider::DomainManagement> system)
             -> std::shared_ptr<fileprovider::ReplicatedExtension> {
    return std::make_shared<FileProviderExtension>(domain, std::move(system), process);
  };
}

}  // namespace orvane::extension
