/*
 * Handles PUTs to presigned upload URLs in phases. First it checks the URL's signature and expiry.
 * Under the model lock it then decides whether the key still has an open ticket or multipart
 * upload, and whether that upload's Transfer was cancelled. With the lock released it streams and
 * hashes the body, then takes the lock again to store the object. Because the lock was dropped
 * meanwhile, the store step checks again that the ticket or upload still exists. Every refusal
 * drains the body first.
 */
#include "testing/fakeservice/UploadReceiver.h"

#include <utility>

#include "platform/crypto/Crypto.h"
#include "testing/fakeservice/Transfers.h"

namespace orvane::testing {
namespace {

// A refused upload still reads its body, so the client sees the answer instead of a reset.
ServiceResponse refuse(const BodyReader& body, int status, std::string_view message, std::string code) {
  // The sink accepts and discards every chunk. Whether the read completed makes no difference,
  // since the refusal stands either way.
  body([](const char*, std::size_t) { return true; });
  return errorResponse(status, message, std::move(code));
}

bool accepts(UploadState& uploads, const UploadTarget& target) {
  // Part 0 needs a ticket under the key. Any other number needs an open multipart upload with this
  // key and a part number no larger than maxPartNumber.
  if (target.partNumber == 0) return uploads.tickets.contains(target.key);
  return target.partNumber <= uploads::maxPartNumber && uploads::multipartForKey(uploads, target.key) != nullptr;
}

// The Transfer that an accepted upload goes into, if any.
std::optional<std::string> transferOf(UploadState& uploads, const UploadTarget& target) {
  // The at() here and the dereference below rely on accepts having returned true. The caller only
  // calls this after that, in the same locked call.
  if (target.partNumber == 0) return uploads.tickets.at(target.key).transferId;
  return uploads::multipartForKey(uploads, target.key)->transferId;
}

}  // namespace

bool isUploadRequest(const RecordedRequest& request) {
  return request.method == "PUT" && request.path.starts_with(uploadPathPrefix);
}

ServiceResponse receiveUpload(ServiceModel& model, const UploadURLs& urls, const RecordedRequest& request,
                              const BodyReader& body) {
  const UploadURLs::Check check = urls.check(request);
  switch (check.verdict) {
    case UploadURLs::Verdict::valid: break;
    case UploadURLs::Verdict::malformed: return refuse(body, 403, "Missing or malformed signature", "ACCESS_DENIED");
    case UploadURLs::Verdict::badSignature:
      return refuse(body, 403, "The signature does not match", "SIGNATURE_DOES_NOT_MATCH");
    case UploadURLs::Verdict::expired: return refuse(body, 403, "The upload URL has expired", "REQUEST_EXPIRED");
  }
  const UploadTarget& target = check.target;

  struct Admission {
    bool accepted;
    bool cancelled;  // the upload goes into a cancelled Transfer
    bool keepBytes;
  };
  const Admission admission = model.withState([&](ServiceState& state) {
    const bool accepted = accepts(state.uploads, target);
    // The && short-circuit keeps transferOf from running for a target that was not accepted.
    const bool cancelled = accepted && transfers::isCancelled(state.transfers, transferOf(state.uploads, target));
    return Admission{accepted, cancelled, state.uploads.keepBytes};
  });
  if (!admission.accepted) return refuse(body, 404, "No upload is open for this key", "NO_SUCH_UPLOAD");
  if (admission.cancelled) {
    return refuse(body, 409, "The Transfer's upload was cancelled", "TRANSFER_UPLOAD_CANCELLED");
  }

  UploadedObject object;
  if (admission.keepBytes) object.bytes.emplace();
  crypto::Sha256 hash;
  // The body is read outside withState, so a slow upload does not hold the model's lock.
  const bool whole = body([&](const char* data, std::size_t size) {
    hash.update(data, size);
    object.size += size;
    if (object.bytes) object.bytes->append(data, size);
    return true;
  });
  // A body cut short stores nothing and leaves the ticket or upload as it was.
  if (!whole) return errorResponse(400, "The upload body was cut short", std::string("INCOMPLETE_BODY"));
  // The ETag is the lowercase hex SHA-256 of the whole body. The header carries it in quotes.
  object.eTag = crypto::hexLower(hash.finish());
  const std::string quotedETag = "\"" + object.eTag + "\"";

  struct Outcome {
    bool stored = false;
    bool sendETag = true;
  };
  const Outcome outcome = model.withState([&](ServiceState& state) {
    UploadState& uploads = state.uploads;
    Outcome result;
    if (target.partNumber == 0) {
      // If the ticket vanished while the body arrived, this gives a 404. Otherwise the object
      // replaces any earlier upload under the same key.
      if (!uploads.tickets.contains(target.key)) return result;
      uploads.objects[target.key] = std::move(object);
    } else {
      MultipartUpload* upload = uploads::multipartForKey(uploads, target.key);
      if (!upload) return result;  // aborted while the body arrived
      upload->parts[target.partNumber] = std::move(object);
      // exchange reads the flag and clears it in one step. So only the one part stored next
      // answers without an ETag, and later parts get theirs again.
      result.sendETag = !std::exchange(uploads.omitNextPartETag, false);
    }
    result.stored = true;
    return result;
  });
  if (!outcome.stored) return errorResponse(404, "No upload is open for this key", std::string("NO_SUCH_UPLOAD"));

  ServiceResponse answer;
  if (outcome.sendETag) answer.headers.emplace_back("ETag", quotedETag);
  return answer;
}

}  // namespace orvane::testing
