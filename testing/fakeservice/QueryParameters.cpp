/*
 * Reads typed values from a request's decoded query items. Every parse failure becomes a
 * RouteError 400 that names the parameter and says what it must be.
 */
#include "testing/fakeservice/QueryParameters.h"

#include <algorithm>
#include <charconv>

#include "testing/fakeservice/ServiceResponse.h"

namespace orvane::testing::query {
namespace {

[[noreturn]] void invalid(std::string_view name, std::string_view expected) {
  throw RouteError(400, "Query parameter '" + std::string(name) + "' must be " + std::string(expected));
}

}  // namespace

std::optional<std::string> value(const RecordedRequest& request, std::string_view name) {
  for (const auto& item : request.queryItems) {
    // The first match wins; a later duplicate is ignored.
    if (item.name == name) return item.value.value_or("");
  }
  return std::nullopt;
}

std::string required(const RecordedRequest& request, std::string_view name) {
  auto text = value(request, name);
  // An empty value counts as missing, so "?name=" fails just like no name at all.
  if (!text || text->empty()) throw RouteError(400, "Query parameter '" + std::string(name) + "' is required");
  return *text;
}

std::optional<bool> boolean(const RecordedRequest& request, std::string_view name) {
  auto text = value(request, name);
  if (!text) return std::nullopt;
  if (*text == "true") return true;
  if (*text == "false") return false;
  invalid(name, "true or false");
}

std::size_t positive(const RecordedRequest& request, std::string_view name, std::size_t fallback) {
  auto text = value(request, name);
  if (!text) return fallback;
  // Digits only, so "-1", "+3" and " 3" fail here. from_chars then rejects values too large for
  // size_t, and number >= 1 rejects "0" and "000".
  const bool digitsOnly =
      !text->empty() && std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
  std::size_t number = 0;
  if (digitsOnly) {
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    if (error == std::errc() && end == text->data() + text->size() && number >= 1) return number;
  }
  // Any failure ends here, an empty value included.
  invalid(name, "a whole number from 1");
}

}  // namespace orvane::testing::query
