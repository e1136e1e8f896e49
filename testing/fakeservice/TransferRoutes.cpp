// A Transfer's life: its id, its completion with the chosen content and the uploaded files, its
// options, the polls that wait for its zip, and its cancellation and expiry.

#include <cstdint>
#include <utility>

#include "testing/fakeservice/BearerAuth.h"
#include "testing/fakeservice/QuivelScope.h"
#include "testing/fakeservice/RequestBody.h"
#include "testing/fakeservice/RequestTargets.h"
#include "testing/fakeservice/Routes.h"
#include "testing/fakeservice/TransferRequests.h"
#include "testing/fakeservice/Transfers.h"
#include "testing/fakeservice/Visibility.h"
#include "testing/fakeservice/WriteAnswers.h"

namespace orvane::testing {
namespace {

// Keeps every expiry a representable date.
constexpr std::int64_t maxExpiredDays = 36500;

// A bad size is refused by targets::requireSize before the lock is taken. The new Transfer's id is
// answered as a bare string with status 201.
ServiceResponse generateId(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto body = decodeBody<requests::GenerateTransferId>(request);
  targets::requireSize(body.size);
  const std::string id = model.withState(
      [&](ServiceState& state) { return transfers::create(state, quivelId, body.size).transfer.id; });
  return dataResponse(201, json::Value(id));
}

// Every named file must be an upload this Transfer handed out and really received, whole.
void requireReceived(const UploadState& uploads, const TransferRecord& record,
                     const std::vector<requests::TransferLocalFile>& files) {
  // Files are checked in order and the check stops at the first failure. The key must be the very
  // one minted for that fileId, so a key from another file or another Transfer fails even when its
  // object exists. The file.size >= 0 test comes before the cast, so -1 is refused rather than
  // compared as 2^64-1.
  for (const auto& file : files) {
    auto minted = record.mintedFiles.find(file.fileId);
    auto object = uploads.objects.find(file.key);
    const bool received = minted != record.mintedFiles.end() && minted->second == file.key &&
                          object != uploads.objects.end() && file.size >= 0 &&
                          object->second.size == static_cast<std::uint64_t>(file.size);
    if (!received) {
      throw RouteError(409, "A file was never uploaded into this Transfer", "TRANSFER_SOURCE_FILES_UNAVAILABLE");
    }
  }
}

// The ids that name records of the quivel the user can see; the others are left out, as the
// service leaves out what the user lost access to.
std::vector<std::string> visibleOnly(const QuivelContent& content, EntityKind kind,
                                     const std::vector<std::string>& ids) {
  std::vector<std::string> visible;
  for (const auto& id : ids) {
    // An id in neither map is dropped just like a hidden one, so unknown ids cause no 404 here.
    const bool exists = kind == EntityKind::file ? content.files.contains(id) : content.folders.contains(id);
    if (exists && !visibility::isHidden(content, kind, id)) visible.push_back(id);
  }
  return visible;
}

FakeTransferFile completedFile(const requests::TransferLocalFile& file) {
  return FakeTransferFile{file.fileId, file.name, file.size, file.key, file.relativePath};
}

// Runs entirely under one lock. The completed check comes first, so a repeated request is answered
// before requireTakesUploads or the upload checks run. Every check that can throw comes before the
// first change, so a refused request leaves the record as it was.
ServiceResponse complete(ServiceModel& model, const RecordedRequest& request, const std::string& transferId) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto body = decodeBody<requests::CompleteTransfer>(request);
  json::Value dto = model.withState([&](ServiceState& state) {
    TransferRecord& record = transfers::requireInQuivel(state, quivelId, transferId);
    // Sent again after its answer was lost: the Transfer as it was completed.
    if (record.completed) return transfers::describe(record);
    transfers::requireTakesUploads(record);
    requireReceived(state.uploads, record, body.files);
    const QuivelContent& content = content::requireQuivel(state.content, quivelId);
    auto folderIds = visibleOnly(content, EntityKind::folder, body.folderIds);
    auto fileIds = visibleOnly(content, EntityKind::file, body.fileIds);
    // For example, two folder ids that are both hidden, with no fileIds and no uploaded files,
    // give 409 here.
    if (folderIds.empty() && fileIds.empty() && body.files.empty()) {
      throw RouteError(409, "The Transfer would hold nothing the user can reach", "TRANSFER_NO_ACCESSIBLE_CONTENT");
    }

    FakeTransfer& transfer = record.transfer;
    transfer.folderIds = std::move(folderIds);
    transfer.fileIds = std::move(fileIds);
    // Appended rather than assigned; completed is set just below, so this runs once per record.
    for (const auto& file : body.files) transfer.files.push_back(completedFile(file));
    transfer.state = FakeTransfer::State::completed;
    record.completed = true;
    record.zipReadyAfterPolls = state.transfers.zipReadyAfterPolls;
    // The files are the Transfer's now; their upload URLs must not replace them.
    for (const auto& [fileId, key] : record.mintedFiles) state.uploads.tickets.erase(key);
    return transfers::describe(record);
  });
  return dataResponse(201, std::move(dto));
}

// Completed and open Transfers may take options. Cancelled and expired ones are refused with 409,
// and only the cancelled case carries a code.
void requireChangeable(const TransferRecord& record) {
  if (record.transfer.state == FakeTransfer::State::cancelled) {
    throw RouteError(409, "The Transfer's upload was cancelled", "TRANSFER_UPLOAD_CANCELLED");
  }
  if (record.transfer.state == FakeTransfer::State::expired) throw RouteError(409, "The Transfer has expired");
}

ServiceResponse setOptions(ServiceModel& model, const RecordedRequest& request, const std::string& transferId) {
  const std::string quivelId = requireQuivelScope(model, request);
  const auto body = decodeBody<requests::TransferOptions>(request);
  // Values are validated before the lock and the lookup, so an empty password gets 400 even for an
  // unknown Transfer id.
  if (body.password && body.password->empty()) throw RouteError(400, "The password must not be empty");
  if (body.expiredDays && (*body.expiredDays < 1 || *body.expiredDays > maxExpiredDays)) {
    throw RouteError(400, "expiredDays must run from 1 to " + std::to_string(maxExpiredDays));
  }
  model.withState([&](ServiceState& state) {
    TransferRecord& record = transfers::requireInQuivel(state, quivelId, transferId);
    requireChangeable(record);
    const PlanDTO plan = transfers::planOf(state.transfers, quivelId);
    // The plan is checked after requireChangeable, so a cancelled Transfer gets 409 even when its
    // plan also forbids the option.
    if (body.password && !plan.transferProtection) {
      throw RouteError(403, "The plan has no password protection", "TRANSFER_PLAN_FORBIDS_PASSWORD");
    }
    if (body.expiredDays && !plan.transferExpiration) {
      throw RouteError(403, "The plan has no custom expiration", "TRANSFER_PLAN_FORBIDS_CUSTOM_EXPIRATION");
    }
    // The expiry can be set only once, and a second request with expiredDays is refused even with
    // the same value. The password may be replaced any number of times.
    if (body.expiredDays && record.transfer.expiredDays) {
      throw RouteError(409, "The expiration was changed once already", "TRANSFER_EXPIRATION_ALREADY_MODIFIED");
    }
    // Nothing is written until every check has passed, so a request with both options, one of
    // which the plan forbids, changes neither.
    if (body.password) record.transfer.password = body.password;
    if (body.expiredDays) {
      record.transfer.expiredDays = body.expiredDays;
      record.expiresAt = transfers::expiryAfter(record, *body.expiredDays);
    }
  });
  return doneResponse();
}

// Looks the Transfer up by the signed-in user rather than by quivel scope. countPoll runs before
// the zipFailed test, so even a poll answered with 404 is counted.
ServiceResponse poll(ServiceModel& model, const RecordedRequest& request, const std::string& transferId) {
  const std::string userId = requireSignedInUser(model, request);
  // The owner reads the Transfer with or without its password; only the body's form is checked.
  if (!request.body.empty()) decodeBody<requests::TransferPoll>(request);
  json::Value transfer = model.withState([&](ServiceState& state) {
    TransferRecord& record = transfers::requireForUser(state, userId, transferId);
    transfers::countPoll(record);
    if (record.zipFailed) throw RouteError(404, "The Transfer's archive could not be made");
    return transfers::describe(record);
  });
  json::Value data = json::Value::object();
  data["transfer"] = std::move(transfer);
  // Answers 201 with the description nested under "transfer", whereas complete answers the bare
  // description.
  return dataResponse(201, std::move(data));
}

// Only an open Transfer can be cancelled. A second cancel is refused with its own code, and a
// completed or expired Transfer is refused without one.
ServiceResponse cancelUpload(ServiceModel& model, const RecordedRequest& request, const std::string& transferId) {
  const std::string userId = requireSignedInUser(model, request);
  model.withState([&](ServiceState& state) {
    FakeTransfer& transfer = transfers::requireForUser(state, userId, transferId).transfer;
    switch (transfer.state) {
      case FakeTransfer::State::open: transfer.state = FakeTransfer::State::cancelled; return;
      case FakeTransfer::State::cancelled:
        throw RouteError(409, "The Transfer's upload was cancelled already", "TRANSFER_UPLOAD_ALREADY_CANCELLED");
      case FakeTransfer::State::completed:
      case FakeTransfer::State::expired: throw RouteError(409, "The Transfer's upload has finished");
    }
  });
  return doneResponse();
}

// Expiring an already expired Transfer answers done without moving expiresAt. A Transfer in any
// other state is marked expired, and expiresAt is taken from the content clock's advance.
ServiceResponse expire(ServiceModel& model, const RecordedRequest& request, const std::string& transferId) {
  const std::string quivelId = requireQuivelScope(model, request);
  model.withState([&](ServiceState& state) {
    TransferRecord& record = transfers::requireInQuivel(state, quivelId, transferId);
    if (record.transfer.state == FakeTransfer::State::expired) return;
    record.transfer.state = FakeTransfer::State::expired;
    record.expiresAt = state.content.clock.advance();
  });
  return doneResponse();
}

}  // namespace

// POST "transfers/generate-id" is an exact route, so it wins over the POST "transfers/:id"
// pattern. The two DELETE patterns differ in segment count and cannot match the same path. Every
// pattern holds ":id", so p.at("id") always finds it.
void addTransferRoutes(Router& router, ServiceModel& model) {
  router.add("POST", "transfers/generate-id", [&model](const RecordedRequest& r) { return generateId(model, r); });
  router.addPattern("POST", "transfers/:id/upload/complete",
                    [&model](const RecordedRequest& r, const PathParameters& p) {
                      return complete(model, r, p.at("id"));
                    });
  router.addPattern("PATCH", "transfers/:id", [&model](const RecordedRequest& r, const PathParameters& p) {
    return setOptions(model, r, p.at("id"));
  });
  router.addPattern("POST", "transfers/:id", [&model](const RecordedRequest& r, const PathParameters& p) {
    return poll(model, r, p.at("id"));
  });
  router.addPattern("DELETE", "transfers/:id/upload/cancel",
                    [&model](const RecordedRequest& r, const PathParameters& p) {
                      return cancelUpload(model, r, p.at("id"));
                    });
  router.addPattern("DELETE", "transfers/:id", [&model](const RecordedRequest& r, const PathParameters& p) {
    return expire(model, r, p.at("id"));
  });
}

}  // namespace orvane::testing
