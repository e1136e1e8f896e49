// A file's versions: a presigned upload for a new one, its creation, the list, and activation.

#include <chrono>

#include "testing/fakeservice/QuivelScope.h"
#include "testing/fakeservice/RequestBody.h"
#include "testing/fakeservice/RequestTargets.h"
#include "testing/fakeservice/Routes.h"
#include "testing/fakeservice/VersionChanges.h"
#include "testing/fakeservice/WriteAnswers.h"
#include "testing/fakeservice/WriteRequests.h"

namespace orvane::testing {
namespace {

// Checks name and size before taking state. Then, in one withState call, it checks the file, mints
// the version id and opens a ticket bound to quivel, file and that version. The URL is signed for
// part 0, a whole object, and lives for the state's urlLifetime.
ServiceResponse generateVersionUploadURL(ServiceModel& model, const UploadURLs& urls, const RecordedRequest& request,
                                         const std::string& fileId) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto body = decodeBody<requests::VersionUploadURL>(request);
  targets::requireName(body.name);
  targets::requireSize(body.size);
  // Filled inside the lambda so the answer can name the version the ticket was opened for.
  std::string versionId;
  const uploads::MintedUpload minted = model.withState([&](ServiceState& state) {
    targets::requireFile(content::requireQuivel(state.content, quivelId), fileId);
    versionId = content::mintId(state.content, "version");
    return uploads::openVersionTicket(state.uploads, fileId, quivelId, versionId);
  });
  json::Value data = json::Value::object();
  // Signed after withState returns; minted carries all the URL needs.
  data["uploadUrl"] = urls.url(minted.key, 0, minted.lifetime);
  data["fileVersionId"] = versionId;
  data["key"] = minted.key;
  return dataResponse(201, std::move(data));
}

// Requires the PUT to have landed under body.key and a ticket matching quivel, file and version
// exactly. The declared size is then checked against the stored object.
ServiceResponse createVersion(ServiceModel& model, const RecordedRequest& request, const std::string& fileId) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto body = decodeBody<requests::CreateVersion>(request);
  targets::requireName(body.name);
  const std::uint64_t size = targets::requireSize(body.size);
  const FileVersion version = model.withState([&](ServiceState& state) {
    const QuivelContent& content = content::requireQuivel(state.content, quivelId);
    targets::requireFile(content, fileId);
    // A retried creation whose first answer was lost finds its version made already.
    if (versions::find(content, fileId, body.fileVersionId)) {
      throw RouteError(409, "The version exists already", "VERSION_EXISTS");
    }
    UploadState& uploads = state.uploads;
    // A ticket for another quivel, file or version is refused as 404, the same as no ticket, so an
    // upload attaches only where it was handed out.
    auto ticket = uploads.tickets.find(body.key);
    if (ticket == uploads.tickets.end() || ticket->second.quivelId != quivelId || ticket->second.fileId != fileId ||
        ticket->second.versionId != body.fileVersionId) {
      throw RouteError(404, "No upload for this version and key", "NO_SUCH_UPLOAD");
    }
    auto object = uploads.objects.find(body.key);
    if (object == uploads.objects.end()) throw RouteError(400, "Nothing was uploaded under this key", "UPLOAD_MISSING");
    // For example, a declared size of 100 against a 99-byte upload is refused before any version
    // is added.
    if (object->second.size != size) throw RouteError(400, "The upload's size differs", "SIZE_MISMATCH");
    FileVersion created = changes::addUploadedVersion(state, fileId, body.fileVersionId, body.name,
                                                      UploadedContent{body.key, size, object->second.eTag});
    // The ticket is consumed only once addUploadedVersion has succeeded, so any throw above leaves
    // it for a retry. The object itself stays in the store, since the version's key names it.
    uploads.tickets.erase(ticket);
    return created;
  });
  return dataResponse(201, json::encode(version));
}

ServiceResponse listVersions(ServiceModel& model, const RecordedRequest& request, const std::string& fileId) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto list = model.withState([&](ServiceState& state) {
    const QuivelContent& content = content::requireQuivel(state.content, quivelId);
    targets::requireFile(content, fileId);
    auto versions = content.versionsByFile.find(fileId);
    // A file with no version list answers with an empty list rather than 404.
    return versions == content.versionsByFile.end() ? std::vector<FileVersion>{} : versions->second;
  });
  return dataResponse(200, json::encode(list));
}

ServiceResponse activateVersion(ServiceModel& model, const RecordedRequest& request, const std::string& fileId,
                                const std::string& versionId) {
  const std::string quivelId = requireQuivelScope(model, request);
  const FileVersion version = model.withState([&](ServiceState& state) {
    const QuivelContent& content = content::requireQuivel(state.content, quivelId);
    targets::requireFile(content, fileId);
    // Checked here to answer 404 with this message, where changes::activateVersion would throw
    // FakeServiceError instead.
    if (!versions::find(content, fileId, versionId)) throw RouteError(404, "Version not found");
    return changes::activateVersion(state, fileId, versionId);
  });
  return dataResponse(200, json::encode(version));
}

}  // namespace

// Each handler captures model and urls by reference, so both must outlive the router.
void addVersionRoutes(Router& router, ServiceModel& model, const UploadURLs& urls) {
  router.addPattern("POST", "files/:id/versions/generate-upload-url",
                    [&model, &urls](const RecordedRequest& r, const PathParameters& p) {
                      return generateVersionUploadURL(model, urls, r, p.at("id"));
                    });
  router.addPattern("POST", "files/:id/versions", [&model](const RecordedRequest& r, const PathParameters& p) {
    return createVersion(model, r, p.at("id"));
  });
  router.addPattern("GET", "files/:id/versions", [&model](const RecordedRequest& r, const PathParameters& p) {
    return listVersions(model, r, p.at("id"));
  });
  router.addPattern("PATCH", "files/:id/versions/:versionId/activate",
                    [&model](const RecordedRequest& r, const PathParameters& p) {
                      return activateVersion(model, r, p.at("id"), p.at("versionId"));
                    });
}

}  // namespace orvane::testing
