/*
 * Implements parsing, serialization, string escaping and error text for the JSON coding layer,
 * plus the check behind decode<std::int64_t>. parse() drives nlohmann's SAX parser with
 * DocumentBuilder, which forwards every event to nlohmann's own DOM builder after two checks of
 * its own: a nesting counter and an exact-integer test on the text of each fractional or exponent
 * number. Exceptions thrown by the parser become dataCorrupted with an empty path, and a false
 * return is reported as the depth limit. decodeInt64 relies on parse() having already turned
 * integral fractions into integers.
 */
#include "platform/json/JSON.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace orvane::json {

// Collects the frames from this one up to the root, then writes them root first: keys are joined
// by dots and indices are bracketed with no dot. For example, a root, then key "items", then
// element 2, then key "id" renders as "items[2].id".
std::string CodingPath::render() const {
  std::vector<const CodingPath*> chain;
  for (const CodingPath* p = this; p != nullptr; p = p->parent) {
    // A frame that is neither an index nor a named key, such as the default root path, adds
    // nothing to the text.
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
  // nlohmann calls every number kind "number"; the article makes it read like the expected side,
  // as in "expected an integer, found a number".
  if (v.is_number()) return "a number";
  return v.type_name();
}

// The integer that a JSON number's text names exactly, or nothing: "401.0" and "4.01e2" name
// 401; "1.00000000000000001" and "1e19" name none that fits.
std::optional<std::int64_t> exactInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // Fraction digits are pooled with integer digits, and each one lowers the exponent: "4.01e2"
  // gives digits "401" and exponent -2 + 2 = 0.
  std::string digits;  // integer and fraction digits
  std::int64_t exponent = 0;
  std::size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) digits += text[i];
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      digits += text[i];
      --exponent;
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    std::int64_t written = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      // Past a few thousand the answer no longer changes; saturate instead of overflowing.
      written = std::min<std::int64_t>(written * 10 + (text[i] - '0'), 1'000'000);
    }
    exponent += negativeExponent ? -written : written;
  }
  // Any character left over, or text with no digits at all, names no integer.
  if (i != text.size() || digits.empty()) return std::nullopt;

  const std::size_t first = digits.find_first_not_of('0');
  // An all-zero mantissa is 0 whatever its sign or exponent, so "-0.0e5" gives 0.
  if (first == std::string::npos) return 0;
  digits.erase(0, first);
  // Trailing zeros move into the exponent. "401.0" has digits "4010" and exponent -1, which
  // becomes "401" with exponent 0. The loop always stops because a non-zero digit remains.
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (exponent < 0) return std::nullopt;  // a non-zero digit after the point
  // "1e19" has one digit and exponent 19, which makes 20 digits, so it is rejected before any
  // arithmetic can overflow.
  if (static_cast<std::int64_t>(digits.size()) + exponent > 19) return std::nullopt;
  digits.append(static_cast<std::size_t>(exponent), '0');

  // At most 19 digits: below 10^19, which fits an unsigned 64-bit integer.
  std::uint64_t magnitude = 0;
  for (char c : digits) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  // Negative numbers reach one further than positive ones. 2^63 maps straight to the minimum,
  // because negating it as int64 would overflow.
  if (magnitude > kMax + 1) return std::nullopt;
  return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

// nlohmann's document builder with two changes: a depth limit, and numbers with a fraction or
// exponent that name an integer exactly become integers, decided on their text (a double has
// already rounded "9007199254740993.0" and "1.00000000000000001").
class DocumentBuilder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  explicit DocumentBuilder(Value& out) : dom_(out) {}

  bool null() { return dom_.null(); }
  bool boolean(bool b) { return dom_.boolean(b); }
  bool number_integer(number_integer_t n) { return dom_.number_integer(n); }
  bool number_unsigned(number_unsigned_t n) { return dom_.number_unsigned(n); }
  bool number_float(number_float_t n, const string_t& text) {
    if (auto exact = exactInteger(text)) {
      // Non-negative values are stored as unsigned, as nlohmann stores a plain non-negative
      // literal, so "401.0" and "401" yield equal values.
      if (*exact >= 0) return dom_.number_unsigned(static_cast<number_unsigned_t>(*exact));
      return dom_.number_integer(*exact);
    }
    return dom_.number_float(n, text);
  }
  bool string(string_t& s) { return dom_.string(s); }
  bool binary(binary_t& b) { return dom_.binary(b); }
  // depth_ rises before the check, and a false return stops the whole parse. That means the
  // unmatched decrement for a rejected container never runs. A top-level container is depth 1, so
  // kMaxDepth levels pass and one more fails.
  bool start_object(std::size_t size) { return enter() && dom_.start_object(size); }
  bool key(string_t& k) { return dom_.key(k); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t size) { return enter() && dom_.start_array(size); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::json::exception& e) {
    return dom_.parse_error(position, token, e);
  }

 private:
  bool enter() { return ++depth_ <= kMaxDepth; }

  nlohmann::detail::json_sax_dom_parser<Value> dom_;
  std::size_t depth_ = 0;
};
}  // namespace

DecodingError::DecodingError(Kind k, std::string path, std::string d)
    : kind(k), codingPath(std::move(path)), detail(std::move(d)) {
  // Gives text such as "key not found at 'items[2].id': no value for key".
  message_ = std::string(kindName(kind)) + " at '" + codingPath + "': " + detail;
}

EncodingError::EncodingError(std::string d) : detail(std::move(d)) {}

void throwTypeMismatch(const Value& v, const CodingPath& path, std::string_view expected) {
  throw DecodingError(DecodingError::Kind::typeMismatch, path.render(),
                      "expected " + std::string(expected) + ", found " + typeName(v));
}

Value parse(std::string_view bytes) {
  Value out;
  DocumentBuilder builder(out);
  try {
    // Malformed input reaches the catch below through the DOM builder's parse_error. Of the
    // builder's own results, only enter() ever returns false, so a false result here means the
    // nesting was too deep.
    if (Value::sax_parse(bytes.begin(), bytes.end(), &builder)) return out;
  } catch (const nlohmann::json::exception& e) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, "", std::string("not valid JSON: ") + e.what());
  }
  throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                      "nested deeper than " + std::to_string(kMaxDepth) + " levels");
}

std::string serialize(const Value& value) {
  try {
    // An indent of -1 writes compact text; the strict handler throws on invalid UTF-8 instead of
    // replacing the bytes.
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
      // An unsigned value above the int64 maximum is dataCorrupted rather than typeMismatch,
      // because it is still an integer.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, path.render(),
                            "number does not fit a 64-bit integer");
      }
      return static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    // parse() already made every number that names an integer exactly into one; a float here
    // has a fraction, lies out of range, or was rounded to look integral.
    throw DecodingError(DecodingError::Kind::dataCorrupted, path.render(), "number is not an exact integer");
  }
  // throwTypeMismatch is [[noreturn]], so this path needs no return value.
  throwTypeMismatch(v, path, "an integer");
}

}  // namespace detail

}  // namespace orvane::json
