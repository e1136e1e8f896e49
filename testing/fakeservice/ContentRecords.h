#pragma once

// New records as the service creates them: every field its record requires, stamped now.

#include <optional>
#include <string>

#include "kit/client/ServiceRecords.h"
#include "testing/fakeservice/Content.h"
#include "testing/fakeservice/FileOptions.h"

namespace orvane::testing::records {

WorkspaceDTO newWorkspace(const QuivelContent& content, std::string quivelId, std::string id, std::string name,
                          const std::string& now);
FolderDTO newFolder(const QuivelContent& content, std::string quivelId, std::string workspaceId,
                    std::optional<std::string> parentId, std::string id, std::string name, const std::string& now);
// Throws FakeServiceError invalidChange for a file type the service does not have.
FileDTO newFile(const QuivelContent& content, std::string quivelId, std::string workspaceId,
                std::optional<std::string> folderId, std::string id, std::string name, FileOptions options,
                const std::string& now);

}  // namespace orvane::testing::records
