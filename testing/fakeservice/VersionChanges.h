#pragma once

// Files and versions made from uploaded objects, and which version of a file is active. The active
// version decides the file's size and key. Every change stamps the file and appends its event.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/client/ServiceRecords.h"
#include "testing/fakeservice/FileVersion.h"
#include "testing/fakeservice/ServiceState.h"

namespace orvane::testing {

struct UploadedContent {
  std::string key;
  std::uint64_t size = 0;
  std::string eTag;
};

namespace versions {

// The listed version, or null.
const FileVersion* find(const QuivelContent& content, const std::string& fileId, const std::string& versionId);

// Lists versionId for the file, made from the file's own size and key, unless it is listed already;
// so a version a test names is as real as an uploaded one.
void listFromFile(QuivelContent& content, const FileDTO& file, const std::string& versionId, const std::string& now);

}  // namespace versions

namespace changes {

// A regular file whose first version, versionId, holds the upload; one "created" event.
FileDTO addUploadedFile(ServiceState& state, const std::string& quivelId, const std::string& workspaceId,
                        std::optional<std::string> folderId, std::string fileId, std::string name,
                        std::string versionId, const UploadedContent& upload);

// A new version holding the upload, made active; one "updated" event.
FileVersion addUploadedVersion(ServiceState& state, const std::string& fileId, std::string versionId,
                               std::string name, const UploadedContent& upload);

// Makes a listed version active; one "updated" event. FakeServiceError unknownRecord otherwise.
FileVersion activateVersion(ServiceState& state, const std::string& fileId, const std::string& versionId);

}  // namespace changes
}  // namespace orvane::testing
