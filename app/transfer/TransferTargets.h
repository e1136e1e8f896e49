#pragma once

// Which quivel a Transfer goes to: the rules over the target snapshot (the user's quivels as last
// listed), the synced quivels and the mirror's domain rows. Pure apart from the database reads,
// which are short and synchronous; a read that throws counts as no answer. Any thread.

#include <optional>
#include <string>
#include <vector>

#include "kit/transfer/TransferDraft.h"
#include "kit/transfer/TransferTarget.h"

namespace orvane {
class SyncDatabase;
}

namespace orvane::app {

// The entry after the first one with id `after`, wrapping to the first; the first entry when
// `after` is none or not listed; none for an empty list.
std::optional<TransferTarget> nextTarget(const std::optional<std::string>& after,
                                         const std::vector<TransferTarget>& targets);

// The snapshot's entry, else the mirror's domain row for the id; none when neither knows it.
std::optional<TransferTarget> targetForQuivelId(const std::string& id, const std::vector<TransferTarget>& available,
                                                const SyncDatabase* db);

// With synced quivels, the first one's target (none when it cannot be resolved, the other
// targets are not tried); without, the first available target.
std::optional<TransferTarget> fallbackTarget(const std::vector<std::string>& syncedIds,
                                             const std::vector<TransferTarget>& available, const SyncDatabase* db);

// The available target named by defaultId, else the fallback.
std::optional<TransferTarget> defaultTarget(const std::optional<std::string>& defaultId,
                                            const std::vector<TransferTarget>& available,
                                            const std::optional<TransferTarget>& fallback);

// The draft's stored target as it stands (absent names empty); without one, the target of the
// draft's own quivel, else that quivel's id with empty names. Always has an id.
TransferTarget resolvedTarget(const TransferDraft& draft, const std::vector<TransferTarget>& available,
                              const SyncDatabase* db);

}  // namespace orvane::app
