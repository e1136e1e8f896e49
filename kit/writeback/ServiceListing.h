#pragma once

// The service's listings of one workspace as the write-back reads them to find its own folders:
// every page, live records only. Blocking, any thread; throws what the API client throws.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kit/client/APIClient.h"
#include "kit/sync/SyncDatabase.h"

namespace orvane::serviceListing {

// A file as far as its place goes.
struct FilePlace {
  std::optional<std::string> folderId;  // absent: right in its workspace

  static constexpr auto fields() { return std::make_tuple(record::field("folder_id", &FilePlace::folderId)); }
};

// The workspace a mirror row is in, by the mirror's rows above it; itemNotFound (WriteBackError)
// when the chain is broken.
std::string workspaceOf(const SyncDatabase& db, const SyncItem& item);

// The workspace's folders: all of them, or only those right in the workspace with topOnly.
std::vector<FolderDTO> folders(const APIClient& api, const std::string& domain, const std::string& workspaceId,
                               bool topOnly);

// Where each of the workspace's files is.
std::vector<FilePlace> filePlaces(const APIClient& api, const std::string& domain, const std::string& workspaceId);

}  // namespace orvane::serviceListing
