#pragma once

// Item identifiers: the extension's own ids for its items, plus three identifiers the system
// reserves for containers that have no item of their own. Identifiers compare as plain strings.

#include <string>
#include <string_view>

namespace orvane::fileprovider {

using ItemIdentifier = std::string;
using DomainIdentifier = std::string;

// The domain's top folder.
inline constexpr std::string_view rootContainer = "NSFileProviderRootContainerItemIdentifier";
// Every item the system should keep up to date without the user browsing to it.
inline constexpr std::string_view workingSet = "NSFileProviderWorkingSetContainerItemIdentifier";
// The domain's trash.
inline constexpr std::string_view trashContainer = "NSFileProviderTrashContainerItemIdentifier";

}  // namespace orvane::fileprovider
