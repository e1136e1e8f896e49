#pragma once

// The initial listing of a quivel into the mirror: the feed cursor first, then every workspace,
// then each workspace's folders and its files page by page (at most four workspaces at a time),
// and the cursor last, so a listing that fails leaves no cursor and is done again whole.

#include <cstdint>
#include <memory>
#include <set>
#include <stop_token>
#include <string>

#include "kit/client/APIClient.h"
#include "kit/sync/SyncDatabase.h"

namespace orvane {

// The workspaces and folders the service still returns for a quivel.
struct AccessibleContainerListing {
  std::set<std::string> ids;
  // Workspaces whose folder answer held no folder.
  std::set<std::string> emptyFolderWorkspaceIds;
  friend bool operator==(const AccessibleContainerListing&, const AccessibleContainerListing&) = default;
};

class BootstrapService {
 public:
  static constexpr int filesPageLimit = 200;
  static constexpr int maxConcurrentWorkspaceWalks = 4;

  BootstrapService(std::shared_ptr<const APIClient> apiClient, std::shared_ptr<const SyncDatabase> database);

  // The number of sync items written. Cancelling stop cancels the workspace walks.
  std::int64_t bootstrap(const std::string& domain, const std::string& quivelId, std::stop_token stop = {}) const;

  // Writes nothing.
  AccessibleContainerListing listAccessibleContainerIds(const std::string& quivelId, std::stop_token stop = {}) const;

 private:
  std::vector<WorkspaceDTO> fetchWorkspaces(const std::string& quivelId, std::stop_token stop) const;
  std::vector<FolderDTO> fetchFolders(const std::string& quivelId, const std::string& workspaceId,
                                      std::stop_token stop) const;
  class PageWriter;
  class WalkPages;
  std::int64_t walkWorkspace(const std::string& domain, const std::string& quivelId, const std::string& workspaceId,
                             PageWriter& writer, std::stop_token stop) const;
  std::int64_t listFiles(const std::string& domain, const std::string& quivelId, const std::string& workspaceId,
                         WalkPages& pages, std::stop_token stop) const;
  std::int64_t walkAll(const std::string& domain, const std::string& quivelId,
                       const std::vector<WorkspaceDTO>& workspaces, std::stop_token stop) const;

  std::shared_ptr<const APIClient> apiClient_;
  std::shared_ptr<const SyncDatabase> database_;
};

}  // namespace orvane
