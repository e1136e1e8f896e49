// The quivel's workspaces, folders and files.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "testing/fakeservice/ContentListing.h"
#include "testing/fakeservice/QueryParameters.h"
#include "testing/fakeservice/QuivelScope.h"
#include "testing/fakeservice/Routes.h"

namespace orvane::testing {
namespace {

// Page length of the files listing when the request gives no limit.
constexpr std::size_t defaultFilesLimit = 200;

// Wraps any encodable list as the "data" member of a 200 answer, with no metadata.
template <class Records>
ServiceResponse listResponse(const Records& records) {
  json::Value body = json::Value::object();
  body["data"] = json::encode(records);
  return jsonResponse(200, body);
}

// workspaceId is required; propagate defaults to false, and an absent trashed filter keeps both
// trashed and untrashed records.
listing::Scope scopeOf(const RecordedRequest& request) {
  return listing::Scope{query::required(request, "workspaceId"), query::boolean(request, "propagate").value_or(false),
                        query::boolean(request, "trashed")};
}

[[noreturn]] void workspaceNotFound() { throw RouteError(404, "Workspace not found"); }

ServiceResponse listWorkspaces(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  return listResponse(model.withState(
      [&](ServiceState& state) { return listing::workspaces(content::requireQuivel(state.content, quivelId)); }));
}

ServiceResponse listFolders(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  const listing::Scope scope = scopeOf(request);
  struct Answer {
    std::optional<std::vector<FolderDTO>> folders;
    std::optional<std::size_t> pageLimit;
  };
  auto answer = model.withState([&](ServiceState& state) {
    const QuivelContent& content = content::requireQuivel(state.content, quivelId);
    // Only copies leave withState; paging then runs on the copied list.
    return Answer{listing::folders(content, scope), content.foldersPageLimit};
  });
  // An unknown or hidden workspace answers 404.
  if (!answer.folders) workspaceNotFound();
  // Without a page limit on the quivel the whole list goes out in one answer, with no metadata.
  if (!answer.pageLimit) return listResponse(*answer.folders);

  // Paged as the files listing pages, the page never longer than the service's limit.
  const std::vector<FolderDTO>& all = *answer.folders;
  // The requested limit defaults to the quivel's limit and is capped by it: with a limit of 50, a
  // request for 100 still gets 50 per page.
  const std::size_t limit = std::min(query::positive(request, "limit", *answer.pageLimit), *answer.pageLimit);
  const std::size_t page = query::positive(request, "page", 1);
  std::vector<FolderDTO> shown;
  // With 120 folders and limit 50, pages 1 to 3 hold 50, 50 and 20, and page 4 is empty.
  if (page - 1 < all.size() / limit + (all.size() % limit != 0 ? 1 : 0)) {
    const std::size_t begin = (page - 1) * limit;
    shown.assign(all.begin() + static_cast<std::ptrdiff_t>(begin),
                 all.begin() + static_cast<std::ptrdiff_t>(begin + std::min(limit, all.size() - begin)));
  }
  json::Value body = json::Value::object();
  body["data"] = json::encode(shown);
  body["metadata"] = json::Value::object();
  // Counts every folder of the scope, not only those on this page.
  body["metadata"]["total"] = static_cast<std::uint64_t>(all.size());
  return jsonResponse(200, body);
}

ServiceResponse listFiles(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  const listing::Scope scope = scopeOf(request);
  const std::size_t page = query::positive(request, "page", 1);
  // Page and limit are read before withState, so a bad query value fails before the model is
  // touched.
  const std::size_t limit = query::positive(request, "limit", defaultFilesLimit);
  struct Answer {
    std::optional<listing::FilePage> page;
    std::optional<double> totalOverride;
  };
  auto answer = model.withState([&](ServiceState& state) {
    QuivelContent& content = content::requireQuivel(state.content, quivelId);
    return Answer{listing::files(content, scope, page, limit), content.filesTotalOverride};
  });
  if (!answer.page) workspaceNotFound();

  json::Value body = json::Value::object();
  body["data"] = json::encode(answer.page->files);
  body["metadata"] = json::Value::object();
  // A set override replaces the real count in metadata.total, as a double, whatever the files
  // matched.
  if (answer.totalOverride) {
    body["metadata"]["total"] = *answer.totalOverride;
  } else {
    body["metadata"]["total"] = static_cast<std::uint64_t>(answer.page->total);
  }
  return jsonResponse(200, body);
}

}  // namespace

// Each route captures the model by reference, so the model must outlive every use of these routes.
void addContentRoutes(Router& router, ServiceModel& model) {
  router.add("GET", "workspaces", [&model](const RecordedRequest& r) { return listWorkspaces(model, r); });
  router.add("GET", "folders", [&model](const RecordedRequest& r) { return listFolders(model, r); });
  router.add("GET", "files", [&model](const RecordedRequest& r) { return listFiles(model, r); });
}

}  // namespace orvane::testing
