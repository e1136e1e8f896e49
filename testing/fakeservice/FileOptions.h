#pragma once

// How a test describes a new file beyond its place, id and name.

#include <optional>
#include <string>

namespace orvane::testing {

struct FileOptions {
  std::optional<std::string> extension{};
  std::string fileType = "regular";  // "regular", "canvas" or "link"
  std::string mime = "application/octet-stream";
  double size = 0;
  std::optional<std::string> activeVersionId{};
  std::optional<std::string> externalUrl{};  // what a link points at
};

}  // namespace orvane::testing
