#pragma once

// What a folder creation sent again leaves behind: the attempt whose answer never came may still
// be carried out by a service that read it, making a second, empty folder of the same name beside
// the one the user fills. One row per creation (template id): the folder it ended with last.

#include <string>
#include <string_view>
#include <tuple>

#include "platform/record/Equality.h"
#include "platform/record/Fields.h"

namespace orvane {

struct FolderTwinWatch {
  static constexpr std::string_view databaseTableName = "folder_twin_watches";

  std::string templateId;
  std::string folderId;  // the folder the creation ended with, the user's
  std::string domainId;
  std::string parentId;
  std::string name;             // the service name the creation sent
  std::string knownNamesakes;   // the namesakes' ids the mirror knew before the first attempt (JSON)
  std::string folderCreatedAt;  // the service's time of the user's folder

  static constexpr auto fields() {
    using W = FolderTwinWatch;
    return std::make_tuple(record::field("template_id", &W::templateId), record::field("folder_id", &W::folderId),
                           record::field("domain_id", &W::domainId),
                           record::field("parent_id", &W::parentId), record::field("name", &W::name),
                           record::field("known_namesakes", &W::knownNamesakes),
                           record::field("folder_created_at", &W::folderCreatedAt));
  }
  friend bool operator==(const FolderTwinWatch& a, const FolderTwinWatch& b) { return record::equal(a, b); }
};

}  // namespace orvane
