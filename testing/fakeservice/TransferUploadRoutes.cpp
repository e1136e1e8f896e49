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

using uploads::MintedUpload;

// A file id for one upload into the Transfer, remembered with its key so that the completion can
// tell this Transfer's uploads from any others.
template <class Open>
MintedUpload mintUpload(ServiceState& state, TransferRecord& record, const std::string& transferId, Open open) {
  // This check runs before the file id is minted and before the ticket or multipart upload is
  // opened. A cancelled, completed or expired Transfer therefore gets its 409 and leaves the
  // upload state untouched.
  transfers::requireTakesUploads(record);
  MintedUpload out =
      open(state.uploads, content::mintId(state.content, "transfer-file"), record.transfer.quivelId, transferId);
  // The map is keyed by file id, so each upload adds its own entry. The entry is written in the
  // same state callback that opened the upload, so the record and the upload state change
  // together.
  record.mintedFiles[out.fileId] = out.key;
  return out;
}

// Checks the signed-in user and the body's file name. It then finds the Transfer through the
// user's quivel access, which gives a 404 otherwise, and opens a whole-object ticket. It answers
// 201 with the presigned URL, the file id and the key.
ServiceResponse generateSignedURL(ServiceModel& model, const UploadURLs& urls, const RecordedRequest& request,
                                  const std::string& transferId) {
  const std::string userId = requireSignedInUser(model, request);
  const auto body = decodeBody<requests::TransferUpload>(request);
  targets::requireName(body.fileName);
  // The lookup, the Transfer's state check and the minting share one withState call, so they see
  // the same state.
  const MintedUpload minted = model.withState([&](ServiceState& state) {
    return mintUpload(state, transfers::requireForUser(state, userId, transferId), transferId, uploads::openTicket);
  });
  json::Value data = json::Value::object();
  // Part number 0 marks a whole-object URL. The receiver looks up tickets for 0 and multipart
  // uploads for any other number.
  data["url"] = urls.url(minted.key, 0, minted.lifetime);
  data["id"] = minted.fileId;
  data["key"] = minted.key;
  return dataResponse(201, std::move(data));
}

// Runs the same checks as generateSignedURL but opens a multipart upload. The uploadId it returns,
// together with the key, is what the urls, complete and abort routes use to find the upload, since
// their paths carry no Transfer id.
ServiceResponse initiateMultipart(ServiceModel& model, const RecordedRequest& request, const std::string& transferId) {
  const std::string userId = requireSignedInUser(model, request);
  const auto body = decodeBody<requests::TransferUpload>(request);
  targets::requireName(body.fileName);
  const MintedUpload minted = model.withState([&](ServiceState& state) {
    return mintUpload(state, transfers::requireForUser(state, userId, transferId), transferId,
                      uploads::openMultipart);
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
  // userId and the flag are captured by value because the shared multipart steps run this closure
  // later, inside withState. An upload with no transferId, one whose Transfer is gone, and one in
  // a quivel the user lacks all get the same 404. So these routes cannot reach write-back uploads
  // or other users' Transfers.
  return [userId, stillTakingUploads](ServiceState& state, const std::string& uploadId,
                                      const std::string& key) -> MultipartUpload& {
    MultipartUpload& upload = uploads::requireOpenMultipart(state.uploads, uploadId, key);
    // With no transferId the iterator is end(), so the single check below also covers uploads that
    // belong to no Transfer.
    auto record = upload.transferId ? state.transfers.transfers.find(*upload.transferId)
                                    : state.transfers.transfers.end();
    if (record == state.transfers.transfers.end() ||
        !quivels::hasAccess(state, userId, record->second.transfer.quivelId)) {
      throw RouteError(404, "No such multipart upload", "NO_SUCH_UPLOAD");
    }
    // The state check comes only after access is proven, so a user without access sees 404, never
    // the 409.
    if (stillTakingUploads) transfers::requireTakesUploads(record->second);
    return upload;
  };
}

ServiceResponse transferPartURLs(ServiceModel& model, const UploadURLs& urls, const RecordedRequest& request) {
  const std::string userId = requireSignedInUser(model, request);
  return multipart::partURLs(model, urls, request, transferUploads(userId, true));
}

// Parses the name, size and part list before taking the lock. It then finds the upload with
// stillTakingUploads set, so a cancelled Transfer gets 409. It requires the body's file id to
// match the upload's and stores the assembled object. Unlike the write-back completion, it creates
// no file and answers with an empty object.
ServiceResponse completeTransferMultipart(ServiceModel& model, const RecordedRequest& request) {
  const std::string userId = requireSignedInUser(model, request);
  const auto body = decodeBody<requests::CompleteTransferMultipart>(request);
  targets::requireName(body.name);
  const std::uint64_t size = targets::requireSize(body.size);
  const std::vector<PartListEntry> parts = multipart::partList(body.parts);
  const auto access = transferUploads(userId, true);
  model.withState([&](ServiceState& state) {
    MultipartUpload& upload = access(state, body.uploadId, body.key);
    // A file id minted for a different upload of the same Transfer is refused, even when the
    // uploadId and key match.
    if (upload.fileId != body.fileId) throw RouteError(400, "The file id does not belong to this upload");
    uploads::storeAssembled(state.uploads, upload, uploads::assemble(upload, parts, size));
  });
  return dataResponse(201, json::Value::object());
}

ServiceResponse abortTransferMultipart(ServiceModel& model, const RecordedRequest& request) {
  const std::string userId = requireSignedInUser(model, request);
  // Cleaning up stays possible after the Transfer was cancelled.
  return multipart::abort(model, request, transferUploads(userId, false));
}

}  // namespace

// The first two routes take the Transfer id from the path. The multipart follow-ups find the
// upload only by the uploadId and key in the body.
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
             [&model, &urls](const RecordedRequest& r) { return transferPartURLs(model, urls, r); });
  router.add("POST", "transfers/upload/multipart/complete",
             [&model](const RecordedRequest& r) { return completeTransferMultipart(model, r); });
  router.add("POST", "transfers/upload/multipart/abort",
             [&model](const RecordedRequest& r) { return abortTransferMultipart(model, r); });
}

}  // namespace orvane::testing
