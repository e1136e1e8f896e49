/*
 * Runs the multipart steps that both upload routes share. Each step first calls the route's access
 * check inside model.withState, so the upload is found and checked under the model's lock before
 * anything is erased or read. A request body that does not decode, a bad part number or a refused
 * access ends the step with a RouteError.
 */
#include "testing/fakeservice/MultipartSteps.h"

#include <cstdint>

#include "testing/fakeservice/RequestBody.h"
#include "testing/fakeservice/WriteAnswers.h"

namespace orvane::testing::multipart {

ServiceResponse partURLs(ServiceModel& model, const UploadURLs& urls, const RecordedRequest& request,
                         const UploadAccess& access) {
  const auto body = decodeBody<requests::PartURLs>(request);
  for (std::int64_t number : body.partNumbers) {
    // Every number is checked before the lock is taken, so one bad number rejects the whole list
    // and no URL is signed. After this check each number is at least 1, so the unsigned cast keeps
    // its value.
    if (number < 1 || static_cast<std::uint64_t>(number) > uploads::maxPartNumber) {
      throw RouteError(400, "Part numbers run from 1 to " + std::to_string(uploads::maxPartNumber));
    }
  }
  // The access check and the lifetime read happen in one locked pass; the URLs are signed after
  // the lock is let go.
  const auto lifetime = model.withState([&](ServiceState& state) {
    access(state, body.uploadId, body.key);
    return state.uploads.urlLifetime;
  });
  json::Value data = json::Value::array();
  for (std::int64_t number : body.partNumbers) {
    json::Value entry = json::Value::object();
    entry["partNumber"] = number;
    entry["uploadUrl"] = urls.url(body.key, static_cast<std::uint64_t>(number), lifetime);
    data.push_back(std::move(entry));
  }
  return dataResponse(201, std::move(data));
}

ServiceResponse abort(ServiceModel& model, const RecordedRequest& request, const UploadAccess& access) {
  const auto body = decodeBody<requests::AbortMultipart>(request);
  model.withState([&](ServiceState& state) {
    access(state, body.uploadId, body.key);
    // Only reached when access did not throw, so an upload the caller may not use is never erased.
    state.uploads.multipartUploads.erase(body.uploadId);
  });
  return dataResponse(201, json::Value::object());
}

std::vector<PartListEntry> partList(const std::vector<requests::UploadedPart>& parts) {
  std::vector<PartListEntry> entries;
  for (const auto& part : parts) {
    // A part number of 0 or below fails the whole list with INVALID_PART.
    if (part.partNumber < 1) throw RouteError(400, "Part numbers start at 1", "INVALID_PART");
    entries.push_back(PartListEntry{part.eTag, static_cast<std::uint64_t>(part.partNumber)});
  }
  return entries;
}

}  // namespace orvane::testing::multipart
