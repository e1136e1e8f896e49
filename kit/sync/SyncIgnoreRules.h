#pragma once

// File names that are never synchronised: system files, temporary files and placeholders.

#include <string_view>

namespace orvane::SyncIgnoreRules {

// filename is the last path component only.
bool isExcluded(std::string_view filename);

}  // namespace orvane::SyncIgnoreRules
