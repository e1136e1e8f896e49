#pragma once

// Strict JSON coding with the platform coder's defaults:
// - a required key must be present, non-null and of the right type; an optional key that is
//   missing or null is absent; unknown keys are ignored;
// - integers are exact 64-bit: a number written with a fraction or an exponent is an integer
//   only when its decimal text names an integer exactly ("401.0", "4.01e2"), never by rounding;
//   booleans are only true/false, strings are never converted;
// - a document nests at most kMaxDepth arrays and objects; a deeper one is dataCorrupted, so
//   nothing recursive ever walks an unbounded depth;
// - one bad element fails its whole list;
// - encoding writes keys in the record's order and leaves absent optionals out.
//
// Records describe themselves with a static `fields()` table (platform/record/Fields.h). A type
// with its own rules provides `static T decodeJSON(const json::Value&, const json::CodingPath&)`
// and `json::Value encodeJSON() const`.

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/record/Fields.h"

namespace orvane::json {

using Value = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that parse() accepts.
inline constexpr std::size_t kMaxDepth = 512;

// Where in a document a value sits; built on the stack while decoding, rendered only on failure.
struct CodingPath {
  const CodingPath* parent = nullptr;
  std::string_view key;
  std::size_t index = 0;
  bool isIndex = false;

  CodingPath child(std::string_view k) const { return CodingPath{this, k, 0, false}; }
  CodingPath element(std::size_t i) const { return CodingPath{this, {}, i, true}; }
  std::string render() const;
};

class DecodingError : public std::exception {
 public:
  enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

  DecodingError(Kind kind, std::string codingPath, std::string detail);
  const char* what() const noexcept override { return message_.c_str(); }

  Kind kind;
  std::string codingPath;
  std::string detail;

 private:
  std::string message_;
};

class EncodingError : public std::exception {
 public:
  explicit EncodingError(std::string detail);
  const char* what() const noexcept override { return detail.c_str(); }
  std::string detail;
};

// Parses one JSON document; malformed text or nesting deeper than kMaxDepth fails with
// DecodingError::Kind::dataCorrupted. A number whose text names an integer exactly is held as
// an integer; any other number with a fraction or exponent as a float.
Value parse(std::string_view bytes);

// Compact text of a value; invalid UTF-8 fails with EncodingError.
std::string serialize(const Value& value);

// Appends s as a JSON string literal. With escapeSlash, "/" is written as "\/".
void appendStringLiteral(std::string& out, std::string_view s, bool escapeSlash = false);

[[noreturn]] void throwTypeMismatch(const Value& v, const CodingPath& path, std::string_view expected);

template <class T>
concept CustomDecodable = requires(const Value& v, const CodingPath& p) {
  { T::decodeJSON(v, p) };
};
template <class T>
concept CustomEncodable = requires(const T& t) {
  { t.encodeJSON() } -> std::convertible_to<Value>;
};

template <class T>
T decode(const Value& v, const CodingPath& path = {});

// Decodes one member of an object into out under the presence rules above.
template <class Member>
void decodeField(const Value& object, std::string_view key, Member& out, const CodingPath& path) {
  const CodingPath at = path.child(key);
  auto it = object.find(key);
  if constexpr (record::isOptional<Member>) {
    if (it == object.end() || it->is_null()) {
      out.reset();
    } else {
      out = decode<typename Member::value_type>(*it, at);
    }
  } else {
    if (it == object.end()) {
      throw DecodingError(DecodingError::Kind::keyNotFound, at.render(), "no value for key");
    }
    if (it->is_null()) {
      throw DecodingError(DecodingError::Kind::valueNotFound, at.render(), "null for a required value");
    }
    out = decode<Member>(*it, at);
  }
}

namespace detail {
std::int64_t decodeInt64(const Value& v, const CodingPath& path);

}  // namespace detail

template <class T>
T decode(const Value& v, const CodingPath& path) {
  if constexpr (CustomDecodable<T>) {
    return T::decodeJSON(v, path);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) throwTypeMismatch(v, path, "a string");
    return v.get_ref<const std::string&>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) throwTypeMismatch(v, path, "a boolean");
    return v.get<bool>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!v.is_number()) throwTypeMismatch(v, path, "a number");
    return v.get<double>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return detail::decodeInt64(v, path);
  } else if constexpr (record::isVector<T>) {
    if (!v.is_array()) throwTypeMismatch(v, path, "an array");
    T out;
    out.reserve(v.size());
    std::size_t i = 0;
    for (const auto& element : v) {
      if (element.is_null() && !record::isOptional<typename T::value_type>) {
        throw DecodingError(DecodingError::Kind::valueNotFound, path.element(i).render(),
                            "null for a required value");
      }
      out.push_back(decode<typename T::value_type>(element, path.element(i)));
      ++i;
    }
    return out;
  } else if constexpr (record::isOptional<T>) {
    if (v.is_null()) return T{};
    return T{decode<typename T::value_type>(v, path)};
  } else if constexpr (record::HasFields<T>) {
    if (!v.is_object()) throwTypeMismatch(v, path, "an object");
    T out{};
    record::forEachField<T>([&](const auto& f) { decodeField(v, f.key, out.*(f.member), path); });
    return out;
  } else {
    static_assert(sizeof(T) == 0, "no JSON decoding for this type");
  }
}

template <class T>
T decodeBytes(std::string_view bytes) {
  return decode<T>(parse(bytes));
}

template <class T>
Value encode(const T& value) {
  if constexpr (CustomEncodable<T>) {
    return value.encodeJSON();
  } else if constexpr (std::is_same_v<T, double>) {
    if (!std::isfinite(value)) throw EncodingError("a number that is not finite cannot be encoded");
    return Value(value);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                       std::is_same_v<T, std::int64_t>) {
    return Value(value);
  } else if constexpr (record::isVector<T>) {
    Value out = Value::array();
    for (const auto& element : value) out.push_back(encode(element));
    return out;
  } else if constexpr (record::isOptional<T>) {
    return value ? encode(*value) : Value(nullptr);
  } else if constexpr (record::HasFields<T>) {
    Value out = Value::object();
    record::forEachField<T>([&](const auto& f) {
      const auto& member = value.*(f.member);
      if constexpr (record::isOptional<std::remove_cvref_t<decltype(member)>>) {
        if (member) out[std::string(f.key)] = encode(*member);
      } else {
        out[std::string(f.key)] = encode(member);
      }
    });
    return out;
  } else {
    static_assert(sizeof(T) == 0, "no JSON encoding for this type");
  }
}

template <class T>
std::string encodeBytes(const T& value) {
  return serialize(encode(value));
}

}  // namespace orvane::json
