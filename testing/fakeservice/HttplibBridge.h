#pragma once

// Converts between httplib's request and response and the service's own types. The only place
// besides FakeService.cpp that sees httplib.

#include <httplib.h>

#include "testing/fakeservice/ConnectionSockets.h"
#include "testing/fakeservice/RecordedRequest.h"
#include "testing/fakeservice/ServiceResponse.h"

namespace orvane::testing {

struct IncomingRequest {
  RecordedRequest record;
  bool wellFormed = true;  // false when the path or the query has a malformed %-escape
  connections::Endpoint local;
  connections::Endpoint remote;
};

IncomingRequest readIncoming(const httplib::Request& request);

// Without a Content-Type, a non-empty body goes out as application/json.
void writeOutgoing(const ServiceResponse& response, httplib::Response& out);

}  // namespace orvane::testing
