#pragma once

// Answers of the service's model, and the error body it sends outside 200-299.

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/JSON.h"

namespace orvane::testing {

struct ServiceResponse {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A route's refusal; answered with the error body.
class RouteError : public std::exception {
 public:
  RouteError(int s, std::string m) : status(s), message(std::move(m)) {}
  const char* what() const noexcept override { return message.c_str(); }

  int status;
  std::string message;
};

std::string_view reasonPhrase(int status);

ServiceResponse jsonResponse(int status, const json::Value& body);

// {"statusCode":401,"error":"Unauthorized","message":"..."}
ServiceResponse errorResponse(int status, std::string_view message);

ServiceResponse noContentResponse();

}  // namespace orvane::testing
