#pragma once

// Revoked access: a workspace or folder the user lost access to hides itself and everything
// below it from listings and from the change feed.

#include <string>
#include <unordered_set>

#include "testing/fakeservice/Content.h"

namespace orvane::testing::visibility {

// Whether the record, or a workspace or folder above it, is revoked.
bool isHidden(const QuivelContent& content, EntityKind kind, const std::string& id);

// The hidden folders of one workspace, worked out once for a whole listing.
std::unordered_set<std::string> hiddenFolders(const QuivelContent& content, const std::string& workspaceId);

}  // namespace orvane::testing::visibility
