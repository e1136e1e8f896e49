/*
 * Converts between the JSON library's values and `JSONValue`. Decoding first measures nesting
 * depth iteratively and only then recurses, so the recursion depth stays within `json::kMaxDepth`.
 * Encoding writes integral doubles in the signed 64-bit range as integers. Equality first requires
 * the same variant alternative.
 */
#include "kit/client/JSONValue.h"

#include <cmath>
#include <utility>
#include <vector>

#include "platform/text/UnicodeText.h"

namespace orvane {

namespace {

// Measured without recursion, so that any depth can be refused safely.
bool nestsDeeperThan(const json::Value& root, std::size_t limit) {
  std::vector<std::pair<const json::Value*, std::size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    // Only arrays and objects count toward depth, and an empty one counts too. With limit 2,
    // `[[1]]` passes; `[[[]]]` fails at the innermost array, since 2 + 1 > 2.
    if (depth + 1 > limit) return true;
    for (const auto& child : *v) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

}  // namespace

JSONValue JSONValue::decodeJSON(const json::Value& v, const json::CodingPath& path) {
  if (nestsDeeperThan(v, json::kMaxDepth)) {
    throw json::DecodingError(json::DecodingError::Kind::dataCorrupted, path.render(),
                              "nested deeper than " + std::to_string(json::kMaxDepth) + " levels");
  }
  return decodeChecked(v, path);
}

JSONValue JSONValue::decodeChecked(const json::Value& v, const json::CodingPath& path) {
  // A boolean is never read as a number: true stays bool, 1 stays number.
  if (v.is_null()) return JSONValue(Null{});
  if (v.is_boolean()) return JSONValue(v.get<bool>());
  // Every number becomes a double, so integers above 2^53 may lose precision.
  if (v.is_number()) return JSONValue(v.get<double>());
  if (v.is_string()) return JSONValue(v.get<std::string>());
  if (v.is_array()) {
    Array out;
    out.reserve(v.size());
    std::size_t i = 0;
    // Each element gets its own coding path (index 0, 1, ...), so an error inside names where it
    // sits.
    for (const auto& element : v) out.push_back(decodeChecked(element, path.element(i++)));
    return JSONValue(std::move(out));
  }
  if (v.is_object()) {
    Object out;
    // `insert_or_assign` keeps the later value if a key arrives twice.
    for (const auto& [key, value] : v.items()) out.insert_or_assign(key, decodeChecked(value, path.child(key)));
    return JSONValue(std::move(out));
  }
  // Reached for any kind of `json::Value` not handled above.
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
          // 2^63 itself is out of range.
          if (std::trunc(v) == v && v >= -0x1p63 && v < 0x1p63) return json::Value(static_cast<std::int64_t>(v));
          // Non-integral or out-of-range numbers, such as 1.5 or 1e19, go through `json::encode`.
          // 3.0 is written as the integer 3.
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
  // Different alternatives never compare equal, so the string `"1"` and the number 1 differ.
  if (a.storage_.index() != b.storage_.index()) return false;
  // The indices match, so `b` holds a string as well; strings are compared with `text::equal`
  // rather than by the variant.
  if (const auto* s = a.get<std::string>()) return text::equal(*s, *b.get<std::string>());
  return a.storage_ == b.storage_;
}

}  // namespace orvane
