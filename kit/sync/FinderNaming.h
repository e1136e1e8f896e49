#pragma once

// Names between the service and the file manager. A service name may hold "/", which no Linux
// file name can, so it is shown as a look-alike character; ":" is an ordinary character here and
// stays as it is both ways. Siblings that share a name are told apart as "name (2)". Stored names
// never change: these rules apply when names are shown or come back.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/sync/SyncItem.h"

namespace orvane::FinderNaming {

struct ShownName {
  std::string id;
  std::string finderName;
  friend bool operator==(const ShownName&, const ShownName&) = default;
};

// "/" becomes U+2215 DIVISION SLASH.
std::string sanitize(std::string_view name);

// U+2215 becomes "/".
std::string desanitize(std::string_view finderName);

// The service name for a name typed in the file manager: without its placeholder or stored
// extension (compared without case), then desanitized.
std::string remoteName(std::string_view typedName, const std::optional<std::string>& fileType,
                       const std::optional<std::string>& storedExtension);

// One shown name per sibling, in input order. Within a group of equal names the oldest (then the
// lowest id) keeps the name and the others get " (n)" before the extension; n counts on past any
// name another sibling already shows, so every shown name is unique. The siblings whose ids are
// in yielding (late twins of a folder, LateFolderTwins.h) come after all others of their group.
std::vector<ShownName> disambiguate(const std::vector<SyncItem>& siblings,
                                    const std::set<std::string>& yielding = {});

}  // namespace orvane::FinderNaming
