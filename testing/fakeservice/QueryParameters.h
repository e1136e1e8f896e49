#pragma once

// Typed reads of a request's query; a value that does not parse is the client's fault (400).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "testing/fakeservice/RecordedRequest.h"

namespace orvane::testing::query {

// The first value of name; a bare "name" without "=" counts as an empty value.
std::optional<std::string> value(const RecordedRequest& request, std::string_view name);

std::string required(const RecordedRequest& request, std::string_view name);

// "true" or "false".
std::optional<bool> boolean(const RecordedRequest& request, std::string_view name);

// A decimal integer from 1 up; fallback when absent.
std::size_t positive(const RecordedRequest& request, std::string_view name, std::size_t fallback);

}  // namespace orvane::testing::query
