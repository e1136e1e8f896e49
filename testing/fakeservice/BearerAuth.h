#pragma once

// The access check every protected route starts with.

#include <string>

#include "testing/fakeservice/RecordedRequest.h"
#include "testing/fakeservice/ServiceModel.h"

namespace orvane::testing {

// The user whose live access token the request carries as "Authorization: Bearer <token>";
// throws RouteError 401 otherwise.
std::string requireSignedInUser(const ServiceModel& model, const RecordedRequest& request);

}  // namespace orvane::testing
