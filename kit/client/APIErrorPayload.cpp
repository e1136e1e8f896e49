/*
 * Decodes the service's error body field by field with the strict decoder. The message is the
 * exception: it is read leniently, so an unusual shape there never fails the payload.
 */
#include "kit/client/APIErrorPayload.h"

#include "platform/record/Equality.h"

namespace orvane {
namespace {

// Examples: ["a","b"] gives "a\nb", [] gives an empty string, and ["a",1] or a number gives none.
std::optional<std::string> lenientMessage(const json::Value& object) {
  auto it = object.find("message");
  if (it == object.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (!it->is_array()) return std::nullopt;
  std::string joined;
  bool first = true;
  for (const auto& element : *it) {
    if (!element.is_string()) return std::nullopt;
    if (!first) joined += '\n';
    joined += element.get_ref<const std::string&>();
    first = false;
  }
  return joined;
}

}  // namespace

APIErrorPayload APIErrorPayload::decodeJSON(const json::Value& v, const json::CodingPath& path) {
  if (!v.is_object()) json::throwTypeMismatch(v, path, "an object");
  APIErrorPayload out;
  json::decodeField(v, "statusCode", out.statusCode, path);
  json::decodeField(v, "code", out.code, path);
  json::decodeField(v, "error", out.error, path);
  out.message = lenientMessage(v);
  return out;
}

bool operator==(const APIErrorPayload& a, const APIErrorPayload& b) {
  return a.statusCode == b.statusCode && record::valueEqual(a.code, b.code) && record::valueEqual(a.error, b.error) &&
         record::valueEqual(a.message, b.message);
}

}  // namespace orvane
