// Local files uploaded into a Transfer: one presigned PUT, or a multipart upload through the same
// steps as the write-back's. None of these requests names a quivel; the Transfer's quivel must be
// one the signed-in user has.

#include <chrono>

#include "testing/fakeservice/BearerAuth.h"
#include "testing/fakeservice/MultipartSteps.h"
#include "testing/fakeservice/Quivels.h"
#include "testing/fakeservice/RequestBody.h"
#include "testing/fakeservice/RequestTargets.h"
#include "testing/fakeservice/Routes.h"
#include "testing/fakeservice/TransferRequests.h"
#include "testing/fakeservice/Transfers.h"
#include "testing/fakeservice/WriteAnswers.h"

namespace orvane::testing {
namespace {

struct Minted {
  std::string fileId;
  std::string key;
  std::string uploadId;
  std::chrono::seconds lifetime{0};
};

// A file id and key for one upload into the Transfer, remembered so its completion can tell
// this Transfer's uploads from any others.
Minted mintUpload(ServiceState& state, TransferRecord& record) {
  transfers::requireTakesUploads(record);
  Minted out{content::mintId(state.content, "transfer-file"), uploads::newKey(state.uploads), "",
             state.uploads.urlLifetime};
  record.mintedFiles[out.fileId] = out.key;
  return out;
}

ServiceResponse generateSignedURL(ServiceModel& model, const UploadURLs& urls, const RecordedRequest& request,
                                  const std::string& transferId) {
  const std::string userId = requireSignedInUser(model, request);
  const auto body = decodeBody<requests::TransferUpload>(request);
  targets::requireName(body.fileName);
  const Minted minted = model.withState([&](ServiceState& state) {
    TransferRecord& record = transfers::requireForUser(state, userId, transferId);
    Minted out = mintUpload(state, record);
    state.uploads.tickets[out.key] = UploadTicket{record.transfer.quivelId, out.fileId, std::nullopt, transferId};
    return out;
  });
  json::Value data = json::Value::object();
  data["url"] = urls.url(minted.key, 0, minted.lifetime);
  data["id"] = minted.fileId;
  data["key"] = minted.key;
  return dataResponse(201, std::move(data));
}

ServiceResponse initiateMultipart(ServiceModel& model, const RecordedRequest& request, const std::string& transferId) {
  const std::string userId = requireSignedInUser(model, request);
  const auto body = decodeBody<requests::TransferUpload>(request);
  targets::requireName(body.fileName);
  const Minted minted = model.withState([&](ServiceState& state) {
    TransferRecord& record = transfers::requireForUser(state, userId, transferId);
    Minted out = mintUpload(state, record);
    out.uploadId = uploads::newUploadId(state.uploads);
    state.uploads.multipartUploads[out.uploadId] =
        MultipartUpload{out.uploadId, out.key, record.transfer.quivelId, out.fileId, {}, transferId};
    return out;
  });
  json::Value data = json::Value::object();
  data["uploadId"] = minted.uploadId;
  data["key"] = minted.key;
  data["id"] = minted.fileId;
  return dataResponse(201, std::move(data));
}

// The open Transfer uploads of the user's quivels; with stillTakingUploads, only those of
// Transfers that were neither cancelled nor finished.
multipart::UploadAccess transferUploads(const std::string& userId, bool stillTakingUploads) {
  return [userId, stillTakingUploads](ServiceState& state, const std::string& uploadId,
                                      const std::string& key) -> MultipartUpload& {
    MultipartUpload& upload = uploads::requireOpenMultipart(state.uploads, uploadId, key);
    auto record = upload.transferId ? state.transfers.transfers.find(*upload.transferId)
                                    : state.transfers.transfers.end();
    if (record == state.transfers.transfers.end() ||
        !quivels::hasAccess(state, userId, record->second.transfer.quivelId)) {
      throw RouteError(404, "No such multipart upload", "NO_SUCH_UPLOAD");
    }
    if (stillTakingUploads) transfers::requireTakesUploads(record->second);
    return upload;
  };
}

ServiceResponse partURLs(ServiceModel& model, const UploadURLs& urls, const RecordedRequest& request) {
  const std::string userId = requireSignedInUser(model, request);
  return multipart::partURLs(model, urls, request, transferUploads(userId, true));
}

ServiceResponse completeMultipart(ServiceModel& model, const RecordedRequest& request) {
  const std::string userId = requireSignedInUser(model, request);
  const auto body = decodeBody<requests::CompleteTransferMultipart>(request);
  targets::requireName(body.name);
  const std::uint64_t size = targets::requireSize(body.size);
  const std::vector<PartListEntry> parts = multipart::partList(body.parts);
  const auto access = transferUploads(userId, true);
  model.withState([&](ServiceState& state) {
    MultipartUpload& upload = access(state, body.uploadId, body.key);
    if (upload.fileId != body.fileId) throw RouteError(400, "The file id does not belong to this upload");
    uploads::storeAssembled(state.uploads, upload, uploads::assemble(upload, parts, size));
  });
  return dataResponse(201, json::Value::object());
}

ServiceResponse abortMultipart(ServiceModel& model, const RecordedRequest& request) {
  const std::string userId = requireSignedInUser(model, request);
  // Cleaning up stays possible after the Transfer was cancelled.
  return multipart::abort(model, request, transferUploads(userId, false));
}

}  // namespace

void addTransferUploadRoutes(Router& router, ServiceModel& model, const UploadURLs& urls) {
  router.addPattern("POST", "transfers/:id/upload/generate-signed-url",
                    [&model, &urls](const RecordedRequest& r, const PathParameters& p) {
                      return generateSignedURL(model, urls, r, p.at("id"));
                    });
  router.addPattern("POST", "transfers/:id/upload/multipart/initiate",
                    [&model](const RecordedRequest& r, const PathParameters& p) {
                      return initiateMultipart(model, r, p.at("id"));
                    });
  router.add("POST", "transfers/upload/multipart/urls",
             [&model, &urls](const RecordedRequest& r) { return partURLs(model, urls, r); });
  router.add("POST", "transfers/upload/multipart/complete",
             [&model](const RecordedRequest& r) { return completeMultipart(model, r); });
  router.add("POST", "transfers/upload/multipart/abort",
             [&model](const RecordedRequest& r) { return abortMultipart(model, r); });
}

}  // namespace orvane::testing
