// Modifying and deleting items: new contents go up as a new version, names and places change
// through the write-back, deletion sends an item to the service's trash or, for one already
// there, only hides it. Each call runs one task that completes once, then ends its progress.

#include <string>

#include "fileprovider/ErrorTranslation.h"
#include "fileprovider/ExtensionLog.h"
#include "fileprovider/FileProviderExtension.h"
#include "fileprovider/ItemPlacement.h"
#include "fileprovider/OrvaneItem.h"
#include "platform/concurrency/LaunchTask.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/text/UnicodeText.h"

namespace orvane::extension {

namespace fp = fileprovider;

// Modifications and deletions: modifyItem sends a change that includes contents to
// modifyContentsTask and any other change to modifyMetadataTask, while deleteItem runs deleteTask.
// Each runs in one launched task that holds the instance, replies once, then completes its
// progress. A contents change uploads a new version through the write-back: a move out of place
// comes before the upload, and a move into the trash and a rename come after it. Name and place
// changes alone go through placeAndName. After a successful upload the resume row is cleared, and
// a conflicted upload also signals the working set.
struct FileProviderExtension::ModifyContentsRequest {
  fp::ItemPtr item;
  fp::ItemVersion baseVersion;
  fp::ItemFields changedFields;
  std::optional<std::filesystem::path> newContents;
};

namespace {

// Total for a contents change only: modifyItem raises the total from 1 to this before the task
// starts, and the upload receives the same progress.
constexpr std::int64_t contentsProgressUnits = 100;


// Canvas documents, web links, folders and workspaces have no contents of their own to upload.
bool isOrdinaryFile(const SyncItem& row) {
  // A row with no fileType counts as regular, so only rows typed "regular" or untyped have
  // contents to upload.
  return row.entity == "file" && (!row.fileType || *row.fileType == "regular");
}

// Bytes that are not valid UTF-8 give nullopt, so the upload then goes without a base version.
std::optional<std::string> baseContentVersion(const fp::ItemVersion& version) {
  std::string text(version.contentVersion.begin(), version.contentVersion.end());
  if (!text::isValidUTF8(text)) return std::nullopt;
  return text;
}

// What a modification task answers the system.
struct ChangeAnswer {
  std::optional<SyncItem> row;
  bool fetchAgain = false;
  std::exception_ptr error;
};

void reply(ChangeAnswer answer, const fp::ChangeItemCompletion& completion,
           const std::shared_ptr<const url::URL>& webBaseURL) {
  // Without a row, only the error is answered, and fetchAgain is dropped.
  if (!answer.row) return completion(nullptr, {}, false, answer.error);
  // The name is copied before the row is moved into the item, because both happen in one call
  // whose arguments have no fixed order.
  std::string name = answer.row->finderName;
  completion(std::make_shared<const OrvaneItem>(std::move(*answer.row), std::move(name), webBaseURL), {},
             answer.fetchAgain, nullptr);
}

}  // namespace

fp::ProgressPtr FileProviderExtension::modifyItem(fp::ItemPtr item, fp::ItemVersion baseVersion,
                                                  fp::ItemFields changedFields,
                                                  std::optional<std::filesystem::path> newContents,
                                                  fp::ModifyItemOptions, fp::ChangeItemCompletion completion) {
  auto progress = progress::Progress::make(1);
  if (!mirror_.database) {
    completion(nullptr, {}, false, missingDatabaseError());
    progress->setCompletedUnitCount(1);
    return progress;
  }
  // The task keeps the instance's parts it needs alive past invalidate() and release.
  auto self = std::static_pointer_cast<const FileProviderExtension>(shared_from_this());
  // Parent and name changes that come with contents are handled inside the contents task, not by
  // the metadata task.
  if (changedFields.contains(fp::itemField::contents)) {
    progress->setTotalUnitCount(contentsProgressUnits);
    launchTask([self, request = ModifyContentsRequest{std::move(item), std::move(baseVersion), changedFields,
                                                      std::move(newContents)},
                progress, completion = std::move(completion)] {
      self->modifyContentsTask(request, progress, completion);
    });
    return progress;
  }
  launchTask([self, item = std::move(item), changedFields, progress, completion = std::move(completion)] {
    self->modifyMetadataTask(item, changedFields, progress, completion);
  });
  return progress;
}

void FileProviderExtension::modifyContentsTask(const ModifyContentsRequest& request, const fp::ProgressPtr& progress,
                                               const fp::ChangeItemCompletion& completion) const {
  const fp::ItemIdentifier identifier = request.item->itemIdentifier();
  const bool reparents = request.changedFields.contains(fp::itemField::parentItemIdentifier);
  const bool renames = request.changedFields.contains(fp::itemField::filename);
  ChangeAnswer answer;
  std::optional<VersionUploadOutcome> uploaded;  // set only when the whole change succeeded
  try {
    std::optional<SyncItem> row = mirror_.database->item(identifier);
    if (!row) {
      answer.error = fileProviderFailure(fp::FileProviderError::Kind::noSuchItem);
    } else if (!isOrdinaryFile(*row) || !request.newContents) {
      // Nothing to upload; the name and the place still change as for any modification.
      answer.row = placeAndName(makeWriteBackService(), std::move(*row), *request.item, request.changedFields);
    } else {
      const WriteBackService writeBack = makeWriteBackService();
      // An upload restores a trashed file, so a move into the trash waits until the upload is done.
      const bool intoTrash = reparents && request.item->parentItemIdentifier() == fp::trashContainer;
      SyncItem current = std::move(*row);
      // A move to any place other than the trash happens first, so the new version is uploaded to
      // the row's new parent.
      if (reparents && !intoTrash) current = reparent(writeBack, current, request.item->parentItemIdentifier());
      VersionUploadOutcome outcome = writeBack.uploadNewVersion(
          current, *request.newContents, renames ? std::optional(request.item->filename()) : std::nullopt,
          baseContentVersion(request.baseVersion), domain_, progress.get(), process_->services().versionSizeLimit);
      // The row returned by the upload replaces current, so the trash and rename that follow act
      // on the uploaded version's row.
      current = outcome.item;
      if (intoTrash) current = writeBack.trash(current);
      if (renames) current = writeBack.rename(current, request.item->filename());
      answer.row = std::move(current);
      // A re-fetch is asked for only when the upload conflicted and the outcome says to fetch the
      // remote.
      answer.fetchAgain = outcome.kind == VersionUploadOutcome::Kind::conflicted && outcome.shouldFetchRemote;
      uploaded = std::move(outcome);
    }
  } catch (...) {
    // A throw discards any partly built row. The system then gets only the error, even if a move
    // or the upload already reached the service.
    answer = ChangeAnswer{std::nullopt, false, fileProviderError(std::current_exception())};
  }

  reply(std::move(answer), completion, process_->webBaseURL());
  // Runs after the reply, as in creation. When trash or rename throws, uploaded stays unset, so
  // the resume row is kept for the retry.
  if (uploaded) afterVersionUpload(identifier, *uploaded);
  // Whatever total is set: 100 here, since this task is reached only for a contents change.
  progress->setCompletedUnitCount(progress->totalUnitCount());
}

void FileProviderExtension::afterVersionUpload(const fp::ItemIdentifier& identifier,
                                               const VersionUploadOutcome& outcome) const {
  try {
    // A failure here is only logged, because the system has already had its answer.
    mirror_.database->clearOpResume(identifier);
  } catch (...) {
    extensionLog().error("orvane fileprovider: clearOpResume(" + identifier + ") failed after version upload: " +
                         fp::errorDescription(std::current_exception()));
  }
  // Only a conflicted upload goes further. It asks the working set's enumerator to refresh, and a
  // domain without a manager skips this silently.
  if (outcome.kind != VersionUploadOutcome::Kind::conflicted) return;
  auto manager = system_->manager(fileProviderDomain_);
  if (!manager) return;
  manager->signalEnumerator(fp::ItemIdentifier(fp::workingSet), [identifier](std::exception_ptr error) {
    // The signal's result is only logged, since the change was answered before it.
    if (!error) return;
    extensionLog().error("orvane fileprovider: signalEnumerator failed for " + identifier +
                         " after conflict: " + fp::errorDescription(error));
  });
}

void FileProviderExtension::modifyMetadataTask(const fp::ItemPtr& item, fp::ItemFields changedFields,
                                               const fp::ProgressPtr& progress,
                                               const fp::ChangeItemCompletion& completion) const {
  ChangeAnswer answer;
  try {
    std::optional<SyncItem> row = mirror_.database->item(item->itemIdentifier());
    if (!row) {
      answer.error = fileProviderFailure(fp::FileProviderError::Kind::noSuchItem);
    } else if (!changedFields.contains(fp::itemField::parentItemIdentifier) &&
               !changedFields.contains(fp::itemField::filename)) {
      // Neither the place nor the name changed, so the mirror row is answered as it is, with no
      // service call.
      answer.row = std::move(row);
    } else {
      answer.row = placeAndName(makeWriteBackService(), std::move(*row), *item, changedFields);
    }
  } catch (...) {
    answer = ChangeAnswer{std::nullopt, false, fileProviderError(std::current_exception())};
  }

  reply(std::move(answer), completion, process_->webBaseURL());
  // Completed after the reply on every path, including a failed lookup.
  progress->setCompletedUnitCount(1);
}

fp::ProgressPtr FileProviderExtension::deleteItem(const fp::ItemIdentifier& identifier, fp::ItemVersion,
                                                  fp::DeleteItemOptions, fp::ErrorCompletion completion) {
  auto progress = progress::Progress::make(1);
  if (!mirror_.database) {
    completion(missingDatabaseError());
    progress->setCompletedUnitCount(1);
    return progress;
  }
  launchTask([self = std::static_pointer_cast<const FileProviderExtension>(shared_from_this()), identifier, progress,
              completion = std::move(completion)] { self->deleteTask(identifier, progress, completion); });
  return progress;
}

void FileProviderExtension::deleteTask(const fp::ItemIdentifier& identifier, const fp::ProgressPtr& progress,
                                       const fp::ErrorCompletion& completion) const {
  std::exception_ptr error;
  try {
    // An item without a row is gone already: the deletion counts as done.
    if (std::optional<SyncItem> row = mirror_.database->item(identifier)) {
      const WriteBackService writeBack = makeWriteBackService();
      // An item in the service's trash leaves the local trash only; the service keeps it.
      if (row->trashedAt) {
        // The service is not asked again here, because the item is already in its trash.
        writeBack.purgeLocally(*row);
      } else {
        // A live item goes to the service's trash, not to a permanent deletion.
        writeBack.trash(*row);
      }
    }
  } catch (...) {
    error = fileProviderError(std::current_exception());
  }
  // The error stays null on success and for an item with no row, which the system takes as
  // deleted.
  completion(error);
  progress->setCompletedUnitCount(1);
}

}  // namespace orvane::extension
