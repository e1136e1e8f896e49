#pragma once

// What a content-changing request names, checked against the caller's quivel: records of other
// quivels and of revoked subtrees are as unknown as missing ones (404); bad values are 400.

#include <cstdint>
#include <optional>
#include <string>

#include "testing/fakeservice/Content.h"

namespace orvane::testing::targets {

struct Place {
  std::string workspaceId;
  std::optional<std::string> folderId;
};

// Exactly one of the two ids, naming a workspace or a folder.
Place requireParent(const QuivelContent& content, const std::optional<std::string>& workspaceId,
                    const std::optional<std::string>& folderId);

const FileDTO& requireFile(const QuivelContent& content, const std::string& id);
const FolderDTO& requireFolder(const QuivelContent& content, const std::string& id);

const std::string& requireName(const std::string& name);
std::uint64_t requireSize(std::int64_t size);

}  // namespace orvane::testing::targets
