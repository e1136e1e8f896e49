#pragma once

// The multipart steps that the write-back's and the Transfers' upload routes share. Each route
// says which open uploads its caller may use; the steps are the same whoever owns the upload.

#include <functional>
#include <string>
#include <vector>

#include "testing/fakeservice/RecordedRequest.h"
#include "testing/fakeservice/ServiceModel.h"
#include "testing/fakeservice/ServiceResponse.h"
#include "testing/fakeservice/UploadURLs.h"
#include "testing/fakeservice/WriteRequests.h"

namespace orvane::testing::multipart {

// The open upload with that id and key if the caller may use it; throws RouteError otherwise.
// Called under the model's lock.
using UploadAccess =
    std::function<MultipartUpload&(ServiceState& state, const std::string& uploadId, const std::string& key)>;

// Signed part URLs for the part numbers asked, in the order asked.
ServiceResponse partURLs(ServiceModel& model, const UploadURLs& urls, const RecordedRequest& request,
                         const UploadAccess& access);

// Closes the upload and drops its parts.
ServiceResponse abort(ServiceModel& model, const RecordedRequest& request, const UploadAccess& access);

// The client's parts list as the store checks it; part numbers start at 1 (RouteError 400).
std::vector<PartListEntry> partList(const std::vector<requests::UploadedPart>& parts);

}  // namespace orvane::testing::multipart
