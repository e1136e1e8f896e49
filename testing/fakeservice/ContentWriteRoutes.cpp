// Folders, renames, moves, trash and restore as the service's clients ask for them. Every id of a
// request is checked before anything changes, so an unknown one leaves the model as it was.

#include <utility>
#include <vector>

#include "testing/fakeservice/ContentChanges.h"
#include "testing/fakeservice/QuivelScope.h"
#include "testing/fakeservice/RequestBody.h"
#include "testing/fakeservice/RequestTargets.h"
#include "testing/fakeservice/Routes.h"
#include "testing/fakeservice/WriteAnswers.h"
#include "testing/fakeservice/WriteRequests.h"

namespace orvane::testing {
namespace {

// One item of a selection, with its kind so later steps read the matching map.
struct Selected {
  EntityKind kind;
  std::string id;
};

// Only files and folders reach here, checked by selectedItems; anything not a file is read as a
// folder.
bool isTrashed(const QuivelContent& content, const Selected& item) {
  if (item.kind == EntityKind::file) return content.files.at(item.id).trashedAt.has_value();
  return content.folders.at(item.id).trashedAt.has_value();
}

// Every id is checked before the list is returned, files first then folders, so an unknown id
// throws before anything changes. A selection with both lists absent or empty answers 400.
std::vector<Selected> selectedItems(const QuivelContent& content, const requests::ContentSelection& selection) {
  std::vector<Selected> items;
  for (const auto& id : selection.fileIds.value_or(std::vector<std::string>{})) {
    targets::requireFile(content, id);
    items.push_back(Selected{EntityKind::file, id});
  }
  for (const auto& id : selection.folderIds.value_or(std::vector<std::string>{})) {
    targets::requireFolder(content, id);
    items.push_back(Selected{EntityKind::folder, id});
  }
  if (items.empty()) throw RouteError(400, "Select at least one file or folder");
  return items;
}

ServiceResponse createFolder(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto body = decodeBody<requests::CreateFolder>(request);
  targets::requireName(body.name);
  // The parent check, id minting and insertion run in one withState call; the answer is a copy of
  // the stored folder, with status 201.
  const FolderDTO folder = model.withState([&](ServiceState& state) {
    QuivelContent& content = content::requireQuivel(state.content, quivelId);
    const auto place = targets::requireParent(content, body.workspaceId, body.folderId);
    // A fresh "folder-" id with a number, never one already taken.
    const std::string id = content::mintId(state.content, "folder");
    changes::addFolder(state, quivelId, place.workspaceId, place.folderId, id, body.name);
    return content.folders.at(id);
  });
  return dataResponse(201, json::encode(folder));
}

// ids points at the body's id list, so one template serves files and folders. All ids are checked
// before the first rename, so an unknown id renames nothing; each rename then takes its own clock
// instant and event.
template <class Body>
ServiceResponse renameAll(ServiceModel& model, const RecordedRequest& request,
                          std::vector<std::string> Body::*ids, EntityKind kind) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto body = decodeBody<Body>(request);
  targets::requireName(body.name);
  if ((body.*ids).empty()) throw RouteError(400, "Select at least one item");
  model.withState([&](ServiceState& state) {
    const QuivelContent& content = content::requireQuivel(state.content, quivelId);
    for (const auto& id : body.*ids) {
      if (kind == EntityKind::file) targets::requireFile(content, id);
      else targets::requireFolder(content, id);
    }
    for (const auto& id : body.*ids) changes::rename(state, id, body.name);
  });
  return doneResponse();
}

ServiceResponse moveContents(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto body = decodeBody<requests::ContentSelection>(request);
  model.withState([&](ServiceState& state) {
    const QuivelContent& content = content::requireQuivel(state.content, quivelId);
    const auto items = selectedItems(content, body);
    const auto place = targets::requireParent(content, body.workspaceId, body.folderId);
    // The destination is the folder when one is given, else the workspace; items move in selection
    // order, files first.
    const std::string destination = place.folderId.value_or(place.workspaceId);
    for (const Selected& item : items) changes::move(state, item.id, destination);
  });
  return doneResponse();
}

// Items already where the request wants them stay untouched, so a repeated request is harmless.
ServiceResponse setTrashed(ServiceModel& model, const RecordedRequest& request, bool trashed) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto body = decodeBody<requests::ContentSelection>(request);
  // Each item's state is read just before it changes, so an id listed twice is changed once.
  model.withState([&](ServiceState& state) {
    const QuivelContent& content = content::requireQuivel(state.content, quivelId);
    for (const Selected& item : selectedItems(content, body)) {
      if (isTrashed(content, item) == trashed) continue;
      if (trashed) changes::trash(state, item.id);
      else changes::restore(state, item.id);
    }
  });
  return doneResponse();
}

}  // namespace

// Binds each content write endpoint to its handler.
void addContentWriteRoutes(Router& router, ServiceModel& model) {
  router.add("POST", "folders", [&model](const RecordedRequest& r) { return createFolder(model, r); });
  router.add("PATCH", "files", [&model](const RecordedRequest& r) {
    return renameAll(model, r, &requests::RenameFiles::fileIds, EntityKind::file);
  });
  router.add("PATCH", "folders", [&model](const RecordedRequest& r) {
    return renameAll(model, r, &requests::RenameFolders::folderIds, EntityKind::folder);
  });
  router.add("PATCH", "contents/move", [&model](const RecordedRequest& r) { return moveContents(model, r); });
  router.add("PATCH", "contents/trash", [&model](const RecordedRequest& r) { return setTrashed(model, r, true); });
  router.add("PATCH", "contents/restore", [&model](const RecordedRequest& r) { return setTrashed(model, r, false); });
}

}  // namespace orvane::testing
