#pragma once

// What the object store holds under one key: a whole upload, one part, or an assembled object.

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::testing {

struct UploadedObject {
  std::uint64_t size = 0;
  // Lower-case hex SHA-256 of the bytes; for an assembled object, of its parts' digests followed
  // by "-" and the part count, as object stores mark multipart objects.
  std::string eTag;
  std::optional<std::string> bytes;  // absent while the service discards upload bytes
};

}  // namespace orvane::testing
