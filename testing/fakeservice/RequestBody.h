#pragma once

// Reads a JSON request body into a record; a body that does not fit is the client's fault (400).

#include <string>

#include "platform/json/JSON.h"
#include "testing/fakeservice/RecordedRequest.h"
#include "testing/fakeservice/ServiceResponse.h"

namespace orvane::testing {

template <class T>
T decodeBody(const RecordedRequest& request) {
  try {
    return json::decodeBytes<T>(request.body);
  } catch (const json::DecodingError& e) {
    throw RouteError(400, std::string("Invalid request body: ") + e.what());
  }
}

}  // namespace orvane::testing
