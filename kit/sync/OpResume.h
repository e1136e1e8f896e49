#pragma once

// The resumable state of one file or folder creation or version upload, one row per template id.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/record/Equality.h"
#include "platform/record/Fields.h"

namespace orvane {

struct OpResume {
  static constexpr std::string_view databaseTableName = "op_resume";

  std::string templateId;
  std::string domainId;
  std::string kind;  // "create_file", "create_file_multipart", "create_folder" or "new_version"
  std::optional<std::string> backendId;
  std::optional<std::string> uploadKey;
  std::optional<std::string> uploadId;
  std::optional<std::string> partsJson;
  std::string updatedAt;

  static constexpr auto fields() {
    using O = OpResume;
    return std::make_tuple(record::field("template_id", &O::templateId), record::field("domain_id", &O::domainId),
                           record::field("kind", &O::kind), record::field("backend_id", &O::backendId),
                           record::field("upload_key", &O::uploadKey), record::field("upload_id", &O::uploadId),
                           record::field("parts_json", &O::partsJson), record::field("updated_at", &O::updatedAt));
  }
  friend bool operator==(const OpResume& a, const OpResume& b) { return record::equal(a, b); }
};

}  // namespace orvane
