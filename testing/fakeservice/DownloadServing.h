#pragma once

// GETs of signed download addresses: the signature and expiry are checked, then the bytes are
// served: a version's as a test gave them, else those uploaded for it (or for the file, when it
// has no versions); a thumbnail's image. A file on disk is streamed, never read into memory.

#include <optional>
#include <string>

#include "testing/fakeservice/DownloadURLs.h"
#include "testing/fakeservice/Downloads.h"
#include "testing/fakeservice/RecordedRequest.h"
#include "testing/fakeservice/ServiceModel.h"
#include "testing/fakeservice/ServiceResponse.h"

namespace orvane::testing {

// What a download of the version (of the file, when versionId is empty) serves, if anything.
std::optional<DownloadContent> versionDownload(const ServiceState& state, const std::string& fileId,
                                               const std::string& versionId);

// 200 with the bytes; 403 for a missing, wrong or expired signature; 404 when there are no bytes
// to serve; the download switch's status and body while it is on.
ServiceResponse serveDownload(const ServiceModel& model, const DownloadURLs& urls, const RecordedRequest& request);

}  // namespace orvane::testing
