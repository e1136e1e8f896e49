#pragma once

// One request as the service received it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/url/URL.h"

namespace orvane::testing {

struct RecordedRequest {
  std::string method;
  // Relative to the API base ("auth/desktop/exchange") when under "/api", else the full path.
  std::string path;
  // The query as sent, still percent-encoded, without "?".
  std::string query;
  // The query decoded; empty when the query is malformed.
  std::vector<url::QueryItem> queryItems;
  // Every header the client sent, names as received.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header, its name compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

}  // namespace orvane::testing
