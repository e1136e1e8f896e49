#pragma once

// PUTs to presigned upload URLs: the signature and expiry are checked, then the body is streamed
// into the object store (a whole object, or one part of an open multipart upload), hashed on the
// way, and kept only while the service keeps upload bytes. The model's lock is not held while the
// body arrives.

#include <cstddef>
#include <functional>

#include "testing/fakeservice/RecordedRequest.h"
#include "testing/fakeservice/ServiceModel.h"
#include "testing/fakeservice/ServiceResponse.h"
#include "testing/fakeservice/UploadURLs.h"

namespace orvane::testing {

using BodySink = std::function<bool(const char* data, std::size_t size)>;
// Feeds the request body to the sink piece by piece; false when it could not be read whole.
using BodyReader = std::function<bool(const BodySink&)>;

bool isUploadRequest(const RecordedRequest& request);

// 200 with the object's ETag header (quoted); 403 for a missing, wrong or expired signature; 404
// when nothing may be uploaded to the key (any more).
ServiceResponse receiveUpload(ServiceModel& model, const UploadURLs& urls, const RecordedRequest& request,
                              const BodyReader& body);

}  // namespace orvane::testing
