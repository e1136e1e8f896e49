#pragma once

// One version of a file's content as the service lists it.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "platform/record/Fields.h"

namespace orvane::testing {

struct FileVersion {
  std::string id;
  std::string fileId;
  std::string name;
  std::int64_t size = 0;
  std::optional<std::string> key;   // where its bytes are; absent for versions a test made up
  std::optional<std::string> eTag;  // of the uploaded object
  std::string createdAt;

  static constexpr auto fields() {
    using V = FileVersion;
    return std::make_tuple(record::field("id", &V::id), record::field("file_id", &V::fileId),
                           record::field("name", &V::name), record::field("size", &V::size),
                           record::field("key", &V::key), record::field("etag", &V::eTag),
                           record::field("created_at", &V::createdAt));
  }
};

}  // namespace orvane::testing
