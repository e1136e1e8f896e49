#include "platform/json/JSON.h"

#include <cstdio>
#include <vector>

namespace orvane::json {

std::string CodingPath::render() const {
  std::vector<const CodingPath*> chain;
  for (const CodingPath* p = this; p != nullptr; p = p->parent) {
    if (p->isIndex || !p->key.empty()) chain.push_back(p);
  }
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if ((*it)->isIndex) {
      out += "[" + std::to_string((*it)->index) + "]";
    } else {
      if (!out.empty()) out += ".";
      out += (*it)->key;
    }
  }
  return out;
}

namespace {
const char* kindName(DecodingError::Kind kind) {
  switch (kind) {
    case DecodingError::Kind::typeMismatch: return "type mismatch";
    case DecodingError::Kind::valueNotFound: return "value not found";
    case DecodingError::Kind::keyNotFound: return "key not found";
    case DecodingError::Kind::dataCorrupted: return "data corrupted";
  }
  return "decoding error";
}

const char* typeName(const Value& v) {
  if (v.is_number()) return "a number";
  return v.type_name();
}
}  // namespace

DecodingError::DecodingError(Kind k, std::string path, std::string d)
    : kind(k), codingPath(std::move(path)), detail(std::move(d)) {
  message_ = std::string(kindName(kind)) + " at '" + codingPath + "': " + detail;
}

EncodingError::EncodingError(std::string d) : detail(std::move(d)) {}

void throwTypeMismatch(const Value& v, const CodingPath& path, std::string_view expected) {
  throw DecodingError(DecodingError::Kind::typeMismatch, path.render(),
                      "expected " + std::string(expected) + ", found " + typeName(v));
}

Value parse(std::string_view bytes) {
  try {
    return Value::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception& e) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, "", std::string("not valid JSON: ") + e.what());
  }
}

std::string serialize(const Value& value) {
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    throw EncodingError(std::string("cannot encode: ") + e.what());
  }
}

void appendStringLiteral(std::string& out, std::string_view s, bool escapeSlash) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += escapeSlash ? "\\/" : "/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

namespace detail {

std::int64_t decodeInt64(const Value& v, const CodingPath& path) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, path.render(),
                            "number does not fit a 64-bit integer");
      }
      return static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    // A fraction written with a zero fraction part ("401.0") still names an exact integer.
    double d = v.get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      return static_cast<std::int64_t>(d);
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, path.render(), "number is not an exact integer");
  }
  throwTypeMismatch(v, path, "an integer");
}

}  // namespace detail

}  // namespace orvane::json
