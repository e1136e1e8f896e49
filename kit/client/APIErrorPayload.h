#pragma once

// The service's error body, sent with every answer outside 200-299.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/JSON.h"

namespace orvane {

struct APIErrorPayload {
  std::int64_t statusCode = 0;
  std::optional<std::string> code;
  std::string error;
  // A string, or an array of strings joined with line feeds; anything else gives no message and
  // never fails the payload.
  std::optional<std::string> message;

  static APIErrorPayload decodeJSON(const json::Value& v, const json::CodingPath& path);
  friend bool operator==(const APIErrorPayload& a, const APIErrorPayload& b);
};

}  // namespace orvane
