#pragma once

// The quivel a content or feed request is about: named by the "x-quivel-id" header, and one the
// signed-in user has.

#include <string>

#include "testing/fakeservice/RecordedRequest.h"
#include "testing/fakeservice/ServiceModel.h"

namespace orvane::testing {

// Throws RouteError 401 without a live access token, 403 when the header is missing or names a
// quivel the user does not have (unknown ones included, so ids of others' quivels do not leak).
std::string requireQuivelScope(const ServiceModel& model, const RecordedRequest& request);

}  // namespace orvane::testing
