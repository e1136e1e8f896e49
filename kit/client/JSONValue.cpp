#include "kit/client/JSONValue.h"

#include "platform/text/UnicodeText.h"

namespace orvane {

JSONValue JSONValue::decodeJSON(const json::Value& v, const json::CodingPath& path) {
  // A boolean is never read as a number: true stays bool, 1 stays number.
  if (v.is_null()) return JSONValue(Null{});
  if (v.is_boolean()) return JSONValue(v.get<bool>());
  if (v.is_number()) return JSONValue(v.get<double>());
  if (v.is_string()) return JSONValue(v.get<std::string>());
  if (v.is_array()) {
    Array out;
    out.reserve(v.size());
    std::size_t i = 0;
    for (const auto& element : v) out.push_back(decodeJSON(element, path.element(i++)));
    return JSONValue(std::move(out));
  }
  if (v.is_object()) {
    Object out;
    for (const auto& [key, value] : v.items()) out.insert_or_assign(key, decodeJSON(value, path.child(key)));
    return JSONValue(std::move(out));
  }
  throw json::DecodingError(json::DecodingError::Kind::dataCorrupted, path.render(), "Unsupported JSON value");
}

json::Value JSONValue::encodeJSON() const {
  return std::visit(
      [](const auto& v) -> json::Value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Object>) {
          json::Value out = json::Value::object();
          for (const auto& [key, value] : v) out[key] = value.encodeJSON();
          return out;
        } else if constexpr (std::is_same_v<T, Array>) {
          json::Value out = json::Value::array();
          for (const auto& value : v) out.push_back(value.encodeJSON());
          return out;
        } else if constexpr (std::is_same_v<T, double>) {
          return json::encode(v);
        } else if constexpr (std::is_same_v<T, Null>) {
          return json::Value(nullptr);
        } else {
          return json::Value(v);
        }
      },
      storage_);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
  if (a.storage_.index() != b.storage_.index()) return false;
  if (const auto* s = a.get<std::string>()) return text::equal(*s, *b.get<std::string>());
  return a.storage_ == b.storage_;
}

}  // namespace orvane
