/*
 * Applies file and version changes to one quivel's content: finds versions in the per-file list,
 * adds an uploaded file or version, and switches the active one. Each change draws one timestamp
 * from the content clock and copies the chosen version's id, size and key onto the file through
 * makeActive. It then publishes one feed event stamped with that same time. Version lists only
 * grow here.
 */
#include "testing/fakeservice/VersionChanges.h"

#include "testing/fakeservice/ContentRecords.h"
#include "testing/fakeservice/FakeServiceError.h"
#include "testing/fakeservice/FeedPublishing.h"

namespace orvane::testing {
namespace {

// "Report.pdf" has the extension "pdf"; ".profile" and "Notes" have none.
std::optional<std::string> extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  // Only the last dot counts, so "a.tar.gz" gives "gz". A dot at the end yields none, so
  // "archive." has no extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return name.substr(dot + 1);
}

void makeActive(FileDTO& file, const FileVersion& version, const std::string& now) {
  file.activeVersionId = version.id;
  file.size = static_cast<double>(version.size);
  file.key = version.key;
  file.updatedAt = now;
}

}  // namespace

namespace versions {

const FileVersion* find(const QuivelContent& content, const std::string& fileId, const std::string& versionId) {
  auto list = content.versionsByFile.find(fileId);
  if (list == content.versionsByFile.end()) return nullptr;
  for (const FileVersion& version : list->second) {
    if (version.id == versionId) return &version;
  }
  return nullptr;
}

void listFromFile(QuivelContent& content, const FileDTO& file, const std::string& versionId, const std::string& now) {
  // A second call with the same id leaves the list unchanged, even if the file's size or key has
  // changed since. Versions listed this way carry no eTag.
  if (find(content, file.id, versionId)) return;
  content.versionsByFile[file.id].push_back(FileVersion{versionId, file.id, file.name,
                                                        static_cast<std::int64_t>(file.size), file.key,
                                                        std::nullopt, now});
}

}  // namespace versions

namespace changes {

FileDTO addUploadedFile(ServiceState& state, const std::string& quivelId, const std::string& workspaceId,
                        std::optional<std::string> folderId, std::string fileId, std::string name,
                        std::string versionId, const UploadedContent& upload) {
  ContentState& model = state.content;
  QuivelContent& content = content::requireQuivel(model, quivelId);
  const std::string now = model.clock.tick();
  FileOptions options;
  options.extension = extensionOf(name);
  FileDTO file = records::newFile(content, quivelId, workspaceId, std::move(folderId), fileId, name,
                                  std::move(options), now);
  // The version takes the same time as the file and the upload's eTag; it is moved into the list
  // only after makeActive has read it.
  FileVersion first{std::move(versionId), fileId, std::move(name), static_cast<std::int64_t>(upload.size),
                    upload.key, upload.eTag, now};
  makeActive(file, first, now);
  content::insertFile(model, file);
  content.versionsByFile[fileId].push_back(std::move(first));
  publishing::publish(model, content, EntityKind::file, fileId, "created", now);
  return file;
}

FileVersion addUploadedVersion(ServiceState& state, const std::string& fileId, std::string versionId,
                               std::string name, const UploadedContent& upload) {
  const auto at = content::locate(state.content, fileId);
  FileDTO& file = content::requireFile(*at.content, fileId);
  // Checked before the clock ticks, so a refused duplicate leaves the time and the feed unchanged.
  if (versions::find(*at.content, fileId, versionId)) {
    throw FakeServiceError(FakeServiceError::Kind::duplicateRecord, "version '" + versionId + "' exists already");
  }
  const std::string now = state.content.clock.tick();
  FileVersion version{std::move(versionId), fileId, std::move(name), static_cast<std::int64_t>(upload.size),
                      upload.key, upload.eTag, now};
  makeActive(file, version, now);
  // Pushes a copy because the version is also returned.
  at.content->versionsByFile[fileId].push_back(version);
  publishing::publish(state.content, *at.content, EntityKind::file, fileId, "updated", now);
  return version;
}

FileVersion activateVersion(ServiceState& state, const std::string& fileId, const std::string& versionId) {
  const auto at = content::locate(state.content, fileId);
  FileDTO& file = content::requireFile(*at.content, fileId);
  const FileVersion* version = versions::find(*at.content, fileId, versionId);
  if (!version) {
    throw FakeServiceError(FakeServiceError::Kind::unknownRecord,
                           "file '" + fileId + "' has no version '" + versionId + "'");
  }
  // Activating the version already active still stamps the file and publishes an "updated" event.
  const std::string now = state.content.clock.tick();
  makeActive(file, *version, now);
  publishing::publish(state.content, *at.content, EntityKind::file, fileId, "updated", now);
  return *version;
}

}  // namespace changes
}  // namespace orvane::testing
