/*
 * Reads a workspace's live folders or file places from the service, gathering every page into one
 * vector, and finds a mirror row's workspace by climbing its parent rows in the sync database.
 * Both listings share one paging loop that differs only in path, record type and the propagate
 * flag.
 */
#include "kit/writeback/ServiceListing.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "kit/writeback/WriteBackError.h"

namespace orvane::serviceListing {
namespace {

constexpr std::size_t pageLimit = 200;

// Page after page until the total is reached; an answer without a total is the whole listing.
template <class Record>
std::vector<Record> allPages(const APIClient& api, const std::string& path, const std::string& domain,
                             const std::string& workspaceId, bool propagate) {
  std::vector<Record> all;
  for (std::int64_t page = 1;; ++page) {
    QueryItems query{{"workspaceId", workspaceId},
                     {"propagate", propagate ? "true" : "false"},
                     {"trashed", "false"},
                     {"page", std::to_string(page)},
                     {"limit", std::to_string(pageLimit)}};
    auto listed = api.getList<std::vector<Record>>(path, domain, std::move(query));
    const std::size_t count = listed.data ? listed.data->size() : 0;
    if (listed.data) std::move(listed.data->begin(), listed.data->end(), std::back_inserter(all));
    const std::optional<double> total = listed.metadata ? listed.metadata->total : std::nullopt;
    // An empty page ends the loop even when the total is never reached. With a total of 450, the
    // loop holds 200, then 400, then 450 records and stops.
    if (count == 0 || !total || static_cast<double>(all.size()) >= *total) return all;
  }
}

}  // namespace

std::string workspaceOf(const SyncDatabase& db, const SyncItem& item) {
  SyncItem at = item;
  for (int depth = 0; at.entity != "workspace"; ++depth) {
    // A chain longer than any real tree is a broken mirror, not a deep one.
    if (!at.parentId || depth > 10'000) throw WriteBackError(WriteBackError::Kind::itemNotFound);
    auto up = db.item(*at.parentId);
    if (!up) throw WriteBackError(WriteBackError::Kind::itemNotFound);
    at = std::move(*up);
  }
  // An item that is itself a workspace gives its own id without any database lookup.
  return at.id;
}

std::vector<FolderDTO> folders(const APIClient& api, const std::string& domain, const std::string& workspaceId,
                               bool topOnly) {
  // propagate is the inverse of topOnly, so nested folders are asked for only when topOnly is
  // false.
  return allPages<FolderDTO>(api, "folders", domain, workspaceId, !topOnly);
}

std::vector<FilePlace> filePlaces(const APIClient& api, const std::string& domain, const std::string& workspaceId) {
  return allPages<FilePlace>(api, "files", domain, workspaceId, true);
}

}  // namespace orvane::serviceListing
