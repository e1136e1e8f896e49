#pragma once

// The envelopes in which the write routes answer.

#include "platform/json/JSON.h"
#include "testing/fakeservice/ServiceResponse.h"

namespace orvane::testing {

// {"data": data}; creations answer 201, as the service's POST routes do.
inline ServiceResponse dataResponse(int status, json::Value data) {
  json::Value body = json::Value::object();
  body["data"] = std::move(data);
  return jsonResponse(status, body);
}

// The answer of a change whose result the service does not describe.
inline ServiceResponse doneResponse() { return dataResponse(200, json::Value::object()); }

}  // namespace orvane::testing
