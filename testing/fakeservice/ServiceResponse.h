#pragma once

// Answers of the service's model, and the error body it sends outside 200-299.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/JSON.h"

namespace orvane::testing {

// With its charset the server library does not brotli-compress each answer, a cost that would
// otherwise dwarf the client's in every measurement against this service.
inline constexpr std::string_view jsonContentType = "application/json; charset=utf-8";

struct ServiceResponse {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::filesystem::path> bodyFile{};  // streamed from disk in place of body
};

// A route's refusal; answered with the error body.
class RouteError : public std::exception {
 public:
  RouteError(int s, std::string m, std::optional<std::string> c = std::nullopt)
      : status(s), message(std::move(m)), code(std::move(c)) {}
  const char* what() const noexcept override { return message.c_str(); }

  int status;
  std::string message;
  std::optional<std::string> code;  // the service's machine-readable reason, when it gives one
};

std::string_view reasonPhrase(int status);

ServiceResponse jsonResponse(int status, const json::Value& body);

// {"statusCode":401,"error":"Unauthorized","message":"..."}, with "code" after "statusCode" when given.
ServiceResponse errorResponse(int status, std::string_view message,
                              const std::optional<std::string>& code = std::nullopt);

ServiceResponse noContentResponse();

}  // namespace orvane::testing
