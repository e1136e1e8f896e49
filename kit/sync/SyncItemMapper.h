#pragma once

// The one mapping from the service's workspace, folder and file records to sync items, so every
// row has the same shape whichever path wrote it.

#include <optional>
#include <string>
#include <string_view>

#include "kit/client/ServiceRecords.h"
#include "kit/sync/SyncItem.h"

namespace orvane::SyncItemMapper {

SyncItem item(const WorkspaceDTO& workspace, std::string_view domain);
SyncItem item(const FolderDTO& folder, std::string_view domain);
SyncItem item(const FileDTO& file, std::string_view domain);
// The same, taking the record's texts instead of copying them.
SyncItem item(FileDTO&& file, std::string_view domain);

// A regular file's name with its extension, unless the name already ends with it (in any case).
std::string finderName(std::string_view name, const std::optional<std::string>& extension);

}  // namespace orvane::SyncItemMapper
