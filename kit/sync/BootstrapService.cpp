#include "kit/sync/BootstrapService.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kit/client/ChangeFeedRecords.h"
#include "kit/sync/SyncItemMapper.h"

namespace orvane {
namespace {

template <class T>
std::vector<T> records(ListEnvelope<std::vector<T>>&& envelope) {
  return envelope.data ? std::move(*envelope.data) : std::vector<T>{};
}

// The listing total, rounded half away from zero; a total no integer can hold is a bad answer.
std::int64_t roundedTotal(double total) {
  const double rounded = std::round(total);
  if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18) throw OrvaneAPIRequestError::invalidResponse();
  return static_cast<std::int64_t>(rounded);
}

template <class Record>
std::vector<SyncItem> syncItems(const std::vector<Record>& list, const std::string& domain) {
  std::vector<SyncItem> items;
  items.reserve(list.size());
  for (const auto& r : list) items.push_back(SyncItemMapper::item(r, domain));
  return items;
}

QueryItems containerQuery(const std::string& workspaceId) {
  return {{"workspaceId", workspaceId}, {"propagate", "true"}, {"trashed", "false"}};
}

}  // namespace

BootstrapService::BootstrapService(std::shared_ptr<const APIClient> apiClient,
                                   std::shared_ptr<const SyncDatabase> database)
    : apiClient_(std::move(apiClient)), database_(std::move(database)) {}

std::int64_t BootstrapService::bootstrap(const std::string& domain, const std::string& quivelId,
                                         std::stop_token stop) const {
  auto cursor = apiClient_->get<SyncCursorDTO>("sync/cursor", quivelId, {}, {}, stop);
  if (!cursor.data) throw OrvaneAPIRequestError::invalidResponse();

  const std::vector<WorkspaceDTO> workspaces = fetchWorkspaces(quivelId, stop);
  database_->upsert(syncItems(workspaces, domain));

  const std::int64_t written = static_cast<std::int64_t>(workspaces.size()) + walkAll(domain, quivelId, workspaces, stop);
  database_->setCursor(domain, cursor.data->cursor);
  return written;
}

std::vector<WorkspaceDTO> BootstrapService::fetchWorkspaces(const std::string& quivelId, std::stop_token stop) const {
  return records(apiClient_->getList<std::vector<WorkspaceDTO>>("workspaces", quivelId, {}, {}, stop));
}

std::vector<FolderDTO> BootstrapService::fetchFolders(const std::string& quivelId, const std::string& workspaceId,
                                                      std::stop_token stop) const {
  return records(
      apiClient_->getList<std::vector<FolderDTO>>("folders", quivelId, containerQuery(workspaceId), {}, stop));
}

std::int64_t BootstrapService::walkAll(const std::string& domain, const std::string& quivelId,
                                       const std::vector<WorkspaceDTO>& workspaces, std::stop_token stop) const {
  std::mutex mutex;
  std::condition_variable walkEnded;
  std::size_t nextWorkspace = 0;
  int running = 0;
  std::int64_t total = 0;
  std::exception_ptr failure;
  // One failed walk cancels the others; cancelling the caller cancels them all.
  std::stop_source walks;
  std::stop_callback cancelWalks(stop, [&walks] { walks.request_stop(); });
  std::vector<std::jthread> threads;

  auto startNext = [&] {
    const std::string workspaceId = workspaces[nextWorkspace++].id;
    ++running;
    threads.emplace_back([&, workspaceId] {
      std::int64_t count = 0;
      std::exception_ptr error;
      try {
        count = walkWorkspace(domain, quivelId, workspaceId, walks.get_token());
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(mutex);
      --running;
      if (!error) {
        total += count;
      } else if (!failure) {
        failure = error;
        walks.request_stop();
      }
      walkEnded.notify_all();
    });
  };

  {
    std::unique_lock lock(mutex);
    for (;;) {
      while (!failure && nextWorkspace < workspaces.size() && running < maxConcurrentWorkspaceWalks) startNext();
      if (running == 0) break;
      walkEnded.wait(lock);
    }
  }
  threads.clear();
  if (failure) std::rethrow_exception(failure);
  return total;
}

std::int64_t BootstrapService::walkWorkspace(const std::string& domain, const std::string& quivelId,
                                             const std::string& workspaceId, std::stop_token stop) const {
  const std::vector<FolderDTO> folders = fetchFolders(quivelId, workspaceId, stop);
  database_->upsert(syncItems(folders, domain));
  return static_cast<std::int64_t>(folders.size()) + listFiles(domain, quivelId, workspaceId, stop);
}

std::int64_t BootstrapService::listFiles(const std::string& domain, const std::string& quivelId,
                                         const std::string& workspaceId, std::stop_token stop) const {
  std::int64_t rows = 0;
  for (std::int64_t page = 1;; ++page) {
    QueryItems query = containerQuery(workspaceId);
    query.push_back({"page", std::to_string(page)});
    query.push_back({"limit", std::to_string(filesPageLimit)});
    auto answer = apiClient_->getList<std::vector<FileDTO>>("files", quivelId, std::move(query), {}, stop);
    const std::optional<ListMetadata> metadata = answer.metadata;
    const std::vector<FileDTO> files = records(std::move(answer));
    database_->upsert(syncItems(files, domain));
    rows += static_cast<std::int64_t>(files.size());
    if (files.empty()) return rows;
    if (!metadata || !metadata->total) throw OrvaneAPIRequestError::invalidResponse();
    if (rows >= roundedTotal(*metadata->total)) return rows;
  }
}

AccessibleContainerListing BootstrapService::listAccessibleContainerIds(const std::string& quivelId,
                                                                        std::stop_token stop) const {
  AccessibleContainerListing listing;
  const std::vector<WorkspaceDTO> workspaces = fetchWorkspaces(quivelId, stop);
  for (const auto& w : workspaces) listing.ids.insert(w.id);
  for (const auto& w : workspaces) {
    const std::vector<FolderDTO> folders = fetchFolders(quivelId, w.id, stop);
    if (folders.empty()) listing.emptyFolderWorkspaceIds.insert(w.id);
    for (const auto& f : folders) listing.ids.insert(f.id);
  }
  return listing;
}

}  // namespace orvane
