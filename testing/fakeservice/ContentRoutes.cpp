// The quivel's workspaces, folders and files.

#include <cstdint>
#include <optional>

#include "testing/fakeservice/ContentListing.h"
#include "testing/fakeservice/QueryParameters.h"
#include "testing/fakeservice/QuivelScope.h"
#include "testing/fakeservice/Routes.h"

namespace orvane::testing {
namespace {

constexpr std::size_t defaultFilesLimit = 200;

template <class Records>
ServiceResponse listResponse(const Records& records) {
  json::Value body = json::Value::object();
  body["data"] = json::encode(records);
  return jsonResponse(200, body);
}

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
  auto folders = model.withState(
      [&](ServiceState& state) { return listing::folders(content::requireQuivel(state.content, quivelId), scope); });
  if (!folders) workspaceNotFound();
  return listResponse(*folders);
}

ServiceResponse listFiles(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  const listing::Scope scope = scopeOf(request);
  const std::size_t page = query::positive(request, "page", 1);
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
  if (answer.totalOverride) {
    body["metadata"]["total"] = *answer.totalOverride;
  } else {
    body["metadata"]["total"] = static_cast<std::uint64_t>(answer.page->total);
  }
  return jsonResponse(200, body);
}

}  // namespace

void addContentRoutes(Router& router, ServiceModel& model) {
  router.add("GET", "workspaces", [&model](const RecordedRequest& r) { return listWorkspaces(model, r); });
  router.add("GET", "folders", [&model](const RecordedRequest& r) { return listFolders(model, r); });
  router.add("GET", "files", [&model](const RecordedRequest& r) { return listFiles(model, r); });
}

}  // namespace orvane::testing
