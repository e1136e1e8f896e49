#pragma once

// The one order of the synced quivels and the choice of the quivel whose status the application
// shows. Pure functions over ids; AppState feeds them its tables.
//
//   orderedActiveDomainIds  the listed quivels that have an active domain, in list order, then the
//                           other active ids ascending (domains whose quivel is no longer listed)
//   candidateOrder          the given ids, then the other keyed ids ascending, each once
//   primaryIndex            the candidate with the highest urgency; ties go to the earlier one
//
// Ascending means by the code points of the NFC form (plain byte order for ASCII ids).

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/client/ServiceRecords.h"

namespace orvane::app::QuivelOrder {

std::vector<std::string> orderedActiveDomainIds(const std::vector<QuivelDTO>& availableQuivels,
                                                const std::set<std::string>& activeIds);

// orderedIds followed by the keys not among them, ascending; an id repeated in orderedIds counts once.
std::vector<std::string> candidateOrder(const std::vector<std::string>& orderedIds, const std::set<std::string>& keys);

// The candidate of candidateOrder(orderedIds, keys) with the strictly highest rank; none when keys is
// empty. rank is asked only for keyed ids.
std::optional<std::string> primaryId(const std::vector<std::string>& orderedIds, const std::set<std::string>& keys,
                                     const std::function<int(const std::string& id)>& rank);

}  // namespace orvane::app::QuivelOrder
