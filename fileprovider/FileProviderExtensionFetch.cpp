// Content fetch: canvas documents and web links are served as placeholder files built from the
// mirror row and never reach the service; everything else is a hydration request for a download
// address, then a plain download of that address to a file that goes to the system as it is.

#include <unistd.h>

#include <fstream>

#include "fileprovider/ErrorTranslation.h"
#include "fileprovider/ExtensionLog.h"
#include "fileprovider/FileProviderExtension.h"
#include "fileprovider/OrvaneItem.h"
#include "kit/sync/PlaceholderContent.h"
#include "kit/sync/SyncItemMapper.h"
#include "kit/writeback/ContentHasher.h"
#include "platform/concurrency/LaunchTask.h"
#include "platform/crypto/Crypto.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"

namespace orvane::extension {
namespace {

namespace fp = fileprovider;

// Writes the bytes beside the target and renames them into place, so a failure leaves no file.
void writeAtomically(const std::filesystem::path& target, const std::string& bytes) {
  std::filesystem::path side = target;
  side += ".partial";
  {
    std::ofstream out(side, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(side, ignored);
      throw std::filesystem::filesystem_error("cannot write placeholder", side,
                                              std::make_error_code(std::errc::io_error));
    }
  }
  try {
    std::filesystem::rename(side, target);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(side, ignored);
    throw;
  }
}

}  // namespace

fp::ProgressPtr FileProviderExtension::fetchContents(const fp::ItemIdentifier& identifier,
                                                     const std::optional<fp::ItemVersion>&,
                                                     fp::FetchContentsCompletion completion) {
  auto progress = progress::Progress::make(-1);
  if (!mirror_.database) {
    completion(std::nullopt, nullptr, missingDatabaseError());
    return progress;
  }
  // The task keeps the instance's parts it needs alive past invalidate() and release.
  launchTask([self = std::static_pointer_cast<const FileProviderExtension>(shared_from_this()), identifier, progress,
              completion = std::move(completion)] { self->fetchTask(identifier, progress, completion); });
  return progress;
}

void FileProviderExtension::fetchTask(const fp::ItemIdentifier& identifier, const fp::ProgressPtr& progress,
                                      const fp::FetchContentsCompletion& completion) const {
  hydrationLog().notice("fetchContents item=" + identifier + " domain=" + domain_);
  const SyncDatabase& db = *mirror_.database;
  std::optional<SyncItem> row;
  try {
    row = db.item(identifier);
    if (!row) {
      hydrationLog().notice("fetchContents no local row item=" + identifier);
      completion(std::nullopt, nullptr, fileProviderFailure(fp::FileProviderError::Kind::noSuchItem));
      return;
    }
    const auto& webBaseURL = process_->webBaseURL();
    if (auto payload = PlaceholderContent::make(*row, *webBaseURL)) {
      const auto file = std::filesystem::temp_directory_path() / crypto::randomUUID();
      try {
        writeAtomically(file, *payload);
      } catch (...) {
        extensionLog().error("orvane fp: placeholder temp write failed: " +
                             fp::errorDescription(std::current_exception()));
        completion(std::nullopt, nullptr, fileProviderFailure(fp::FileProviderError::Kind::cannotSynchronize));
        return;
      }
      std::string name = row->finderName;
      completion(file, std::make_shared<const OrvaneItem>(std::move(*row), std::move(name), webBaseURL), nullptr);
      return;
    }
    downloadContents(*row, progress, completion);
  } catch (...) {
    const auto error = std::current_exception();
    hydrationLog().notice("fetchContents FAILED item=" + identifier + " error=" + fp::errorDescription(error));
    completion(std::nullopt, nullptr, downloadError(error));
  }
}

void FileProviderExtension::downloadContents(const SyncItem& row, const fp::ProgressPtr& progress,
                                             const fp::FetchContentsCompletion& completion) const {
  const auto record = apiClient_->get<FileDTO>(APIPath("files").segment(row.id), domain_,
                                               {url::QueryItem{"intent", "hydration"}});
  if (!record.data) {
    completion(std::nullopt, nullptr, fileProviderFailure(fp::FileProviderError::Kind::noSuchItem));
    return;
  }
  const FileDTO& file = *record.data;
  const auto& addressText = file.downloadUrl ? file.downloadUrl : file.url;
  const auto address = addressText ? url::URL::parse(*addressText) : std::nullopt;
  if (!address) {
    completion(std::nullopt, nullptr, fileProviderFailure(fp::FileProviderError::Kind::noSuchItem));
    return;
  }

  const DownloadedContent downloaded = process_->services().download(*address, {});
  if (downloaded.statusCode < 200 || downloaded.statusCode > 299) {
    // The body is not read: an object store's error page can echo the signed request.
    std::error_code ignored;
    std::filesystem::remove(downloaded.file, ignored);
    extensionLog().error("orvane fp: content download failed for file " + row.id + ": status " +
                         std::to_string(downloaded.statusCode) + ", host " +
                         (address->host().empty() ? std::string("?") : address->host()));
    completion(std::nullopt, nullptr, fileProviderFailure(fp::FileProviderError::Kind::serverUnreachable));
    return;
  }

  progress->setCompletedUnitCount(1);
  SyncItem fresh = SyncItemMapper::item(file, domain_);
  try {
    // Taken as the bytes arrived when the downloader could: reading a large file back is a second pass.
    const std::string digest = downloaded.sha256 ? *downloaded.sha256 : ContentHasher::sha256(downloaded.file);
    recordDownloadedBase(row, file.activeVersionId, digest);
  } catch (const std::exception& e) {
    extensionLog().error("orvane fp: base recording failed for " + row.id + ": " + e.what());
  }
  std::string name = fresh.finderName;
  completion(downloaded.file,
             std::make_shared<const OrvaneItem>(std::move(fresh), std::move(name), process_->webBaseURL()),
             nullptr);
}

void FileProviderExtension::recordDownloadedBase(const SyncItem& readRow, const std::optional<std::string>& versionId,
                                                 const std::string& digest) const {
  const SyncDatabase& db = *mirror_.database;
  db.batch([&] {
    // The system's next edit is based on the downloaded version, so the mirror must show it as
    // active too, or the edit looks like a race with the service. An ingest that moved the row
    // on meanwhile knows better.
    if (versionId) {
      const auto now = db.item(readRow.id);
      if (now && now->activeVersionId == readRow.activeVersionId) db.setActiveVersion(readRow.id, *versionId);
    }
    db.recordBase(readRow.id, versionId, digest);
  });
}

}  // namespace orvane::extension
