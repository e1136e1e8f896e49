/*
 * Builds the service's answers. JSON answers carry jsonContentType, a 204 answer has an empty
 * body, and the error body's "error" field is the reason phrase for its status.
 */
#include "testing/fakeservice/ServiceResponse.h"

namespace orvane::testing {

// A status outside this list, such as 418, gets the generic "Error".
std::string_view reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

ServiceResponse jsonResponse(int status, const json::Value& body) {
  return ServiceResponse{status, json::serialize(body), {{"Content-Type", std::string(jsonContentType)}}};
}

ServiceResponse errorResponse(int status, std::string_view message, const std::optional<std::string>& code) {
  json::Value body = json::Value::object();
  body["statusCode"] = status;
  // An absent code is left out of the body rather than written as null.
  if (code) body["code"] = *code;
  body["error"] = std::string(reasonPhrase(status));
  body["message"] = std::string(message);
  return jsonResponse(status, body);
}

ServiceResponse noContentResponse() { return ServiceResponse{204, "", {}}; }

}  // namespace orvane::testing
