// New files from presigned uploads: a whole-object upload, or a multipart one (initiate, part
// URLs, complete, abort).

#include <chrono>

#include "testing/fakeservice/MultipartSteps.h"
#include "testing/fakeservice/QuivelScope.h"
#include "testing/fakeservice/RequestBody.h"
#include "testing/fakeservice/RequestTargets.h"
#include "testing/fakeservice/Routes.h"
#include "testing/fakeservice/VersionChanges.h"
#include "testing/fakeservice/WriteAnswers.h"
#include "testing/fakeservice/WriteRequests.h"

namespace orvane::testing {
namespace {

using uploads::MintedUpload;

// The file that the same creation made, when it is sent again after its answer was lost.
const FileDTO* resentCreation(const QuivelContent& quivel, const std::string& fileId, const std::string& key) {
  // A resend must match both the file id and the key. An existing file id with a different key is
  // not a resend, and requireNewFile then refuses it with 409.
  auto made = quivel.files.find(fileId);
  return made != quivel.files.end() && made->second.key == key ? &made->second : nullptr;
}

// Another creation under a file id that exists already is refused.
void requireNewFile(const ServiceState& state, const std::string& fileId) {
  // quivelOfId spans every quivel, so an id already in use in any quivel is refused.
  if (state.content.quivelOfId.contains(fileId)) throw RouteError(409, "The file exists already", "FILE_EXISTS");
}

// Checks the quivel scope, the name and the size, and requires the parent workspace or folder to
// exist. It then opens a ticket tied to no Transfer and returns a part-0 URL with the minted file
// id and key.
ServiceResponse generateUploadURL(ServiceModel& model, const UploadURLs& urls, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto body = decodeBody<requests::UploadURL>(request);
  targets::requireName(body.name);
  targets::requireSize(body.size);
  const MintedUpload minted = model.withState([&](ServiceState& state) {
    targets::requireParent(content::requireQuivel(state.content, quivelId), body.workspaceId, body.folderId);
    return uploads::openTicket(state.uploads, content::mintId(state.content, "file"), quivelId, std::nullopt);
  });
  json::Value data = json::Value::object();
  data["uploadUrl"] = urls.url(minted.key, 0, minted.lifetime);
  data["fileId"] = minted.fileId;
  data["key"] = minted.key;
  return dataResponse(201, std::move(data));
}

// Checks the parent first, then looks for a resend, then requires a new file id. After that the
// ticket must be in this quivel, carry the same file id and be a plain file upload, neither a
// version nor a Transfer upload. The stored object must exist and match the declared size before
// the file is added with a fresh version id.
ServiceResponse createRegularFile(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto body = decodeBody<requests::RegularFile>(request);
  targets::requireName(body.name);
  const std::uint64_t size = targets::requireSize(body.size);
  const FileDTO file = model.withState([&](ServiceState& state) {
    QuivelContent& quivel = content::requireQuivel(state.content, quivelId);
    const auto place = targets::requireParent(quivel, body.workspaceId, body.folderId);
    // A resend returns the file made before, even though its ticket was erased at that time.
    if (const FileDTO* made = resentCreation(quivel, body.fileId, body.key)) return *made;
    requireNewFile(state, body.fileId);
    UploadState& uploads = state.uploads;
    auto ticket = uploads.tickets.find(body.key);
    if (ticket == uploads.tickets.end() || ticket->second.quivelId != quivelId ||
        ticket->second.fileId != body.fileId || ticket->second.versionId || ticket->second.transferId) {
      // A ticket from another quivel, for another file id, or for a version or Transfer upload
      // gets the same 404 as a missing ticket.
      throw RouteError(404, "No upload for this file and key", "NO_SUCH_UPLOAD");
    }
    auto object = uploads.objects.find(body.key);
    // The ticket exists but no PUT has stored an object yet, which gives 400 rather than 404.
    if (object == uploads.objects.end()) throw RouteError(400, "Nothing was uploaded under this key", "UPLOAD_MISSING");
    // A declared size of 10 with 9 bytes uploaded gives this 400.
    if (object->second.size != size) throw RouteError(400, "The upload's size differs", "SIZE_MISMATCH");
    FileDTO created = changes::addUploadedFile(state, quivelId, place.workspaceId, place.folderId, body.fileId,
                                               body.name, content::mintId(state.content, "version"),
                                               UploadedContent{body.key, size, object->second.eTag});
    // The ticket is erased only after addUploadedFile returns. If that throws, the ticket stays
    // and a retry can still use it. After success, a second creation with the key is caught as a
    // resend above.
    uploads.tickets.erase(ticket);
    return created;
  });
  return dataResponse(201, json::encode(file));
}

// Unlike generateUploadURL, no parent is checked here. completeMultipart checks the parent when
// the file is created.
ServiceResponse initiateMultipart(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto body = decodeBody<requests::InitiateMultipart>(request);
  targets::requireName(body.name);
  targets::requireSize(body.size);
  const MintedUpload minted = model.withState([&](ServiceState& state) {
    content::requireQuivel(state.content, quivelId);
    return uploads::openMultipart(state.uploads, content::mintId(state.content, "file"), quivelId, std::nullopt);
  });
  json::Value data = json::Value::object();
  data["uploadId"] = minted.uploadId;
  data["fileId"] = minted.fileId;
  data["key"] = minted.key;
  return dataResponse(201, std::move(data));
}

// The write-back may use the open uploads it started in the request's quivel.
multipart::UploadAccess writeBackUploads(const std::string& quivelId) {
  // The quivel id is captured by value because the shared multipart steps call the closure later,
  // inside withState.
  return [quivelId](ServiceState& state, const std::string& uploadId, const std::string& key) -> MultipartUpload& {
    return uploads::requireMultipart(state.uploads, uploadId, key, quivelId);
  };
}

ServiceResponse partURLs(ServiceModel& model, const UploadURLs& urls, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  return multipart::partURLs(model, urls, request, writeBackUploads(quivelId));
}

// Follows createRegularFile's order: parent, resend, new file id, then the upload in this quivel
// with a matching file id. The parts are assembled against the declared size before the file is
// added with the assembled object's ETag.
ServiceResponse completeMultipart(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto body = decodeBody<requests::CompleteMultipart>(request);
  targets::requireName(body.name);
  const std::uint64_t size = targets::requireSize(body.size);
  const std::vector<PartListEntry> parts = multipart::partList(body.parts);
  const FileDTO file = model.withState([&](ServiceState& state) {
    QuivelContent& quivel = content::requireQuivel(state.content, quivelId);
    const auto place = targets::requireParent(quivel, body.workspaceId, body.folderId);
    if (const FileDTO* made = resentCreation(quivel, body.fileId, body.key)) return *made;
    requireNewFile(state, body.fileId);
    MultipartUpload& upload = uploads::requireMultipart(state.uploads, body.uploadId, body.key, quivelId);
    if (upload.fileId != body.fileId) throw RouteError(400, "The file id does not belong to this upload");
    // Assembly happens before the file is added, and the object goes to storeAssembled only after
    // addUploadedFile returns. A throw while adding the file therefore leaves the upload as it
    // was.
    UploadedObject object = uploads::assemble(upload, parts, size);
    FileDTO created = changes::addUploadedFile(state, quivelId, place.workspaceId, place.folderId, body.fileId,
                                               body.name, content::mintId(state.content, "version"),
                                               UploadedContent{body.key, size, object.eTag});
    uploads::storeAssembled(state.uploads, upload, std::move(object));
    return created;
  });
  return dataResponse(201, json::encode(file));
}

ServiceResponse abortMultipart(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  return multipart::abort(model, request, writeBackUploads(quivelId));
}

}  // namespace

// Write-back routes carry no ids in their paths. Each handler gets its quivel from
// requireQuivelScope and its other ids from the body.
void addUploadRoutes(Router& router, ServiceModel& model, const UploadURLs& urls) {
  router.add("POST", "files/generate-upload-url",
             [&model, &urls](const RecordedRequest& r) { return generateUploadURL(model, urls, r); });
  router.add("POST", "files/regular", [&model](const RecordedRequest& r) { return createRegularFile(model, r); });
  router.add("POST", "files/multipart/initiate",
             [&model](const RecordedRequest& r) { return initiateMultipart(model, r); });
  router.add("POST", "files/multipart/urls",
             [&model, &urls](const RecordedRequest& r) { return partURLs(model, urls, r); });
  router.add("POST", "files/multipart/complete",
             [&model](const RecordedRequest& r) { return completeMultipart(model, r); });
  router.add("POST", "files/multipart/abort", [&model](const RecordedRequest& r) { return abortMultipart(model, r); });
}

}  // namespace orvane::testing
