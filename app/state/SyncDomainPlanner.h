#pragma once

// What it takes to bring the file-provider domains into line with the quivels to sync: register a
// domain, give one its quivel's current name, or remove one. Pure: no state, no input or output, no
// failure. Ids and names compare by canonical equivalence; the removals come in ascending order of
// the code points of the ids' composed forms.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/client/ServiceRecords.h"

namespace orvane::app::SyncDomainPlanner {

struct Action {
  enum class Kind { add, remove, rename };

  Kind kind;
  std::string quivelId;                    // also the domain identifier
  std::optional<std::string> displayName;  // the quivel's name for add and rename; none for remove

  friend bool operator==(const Action&, const Action&) = default;
};

// Domain identifier to display name, as the system lists them.
using ExistingDomains = std::map<std::string, std::string>;

// The adds and renames in the order of the wanted quivels, then the removals. syncedIds none means
// every quivel; ids that name no listed quivel are ignored.
std::vector<Action> plan(const std::vector<QuivelDTO>& quivels, const std::optional<std::vector<std::string>>& syncedIds,
                         const ExistingDomains& existing);

}  // namespace orvane::app::SyncDomainPlanner
