/*
 * Picks which quivel a transfer goes to, as pure functions over the target snapshot with an
 * optional database fallback. targetForQuivelId is the shared lookup that fallbackTarget and
 * resolvedTarget call. defaultTarget takes fallbackTarget's result as its last choice. A null
 * database pointer limits every lookup to the snapshot.
 */
#include "app/transfer/TransferTargets.h"

#include <algorithm>

#include "kit/sync/SyncDatabase.h"

namespace orvane::app {

std::optional<TransferTarget> nextTarget(const std::optional<std::string>& after,
                                         const std::vector<TransferTarget>& targets) {
  if (targets.empty()) return std::nullopt;
  if (after) {
    const auto at = std::find_if(targets.begin(), targets.end(), [&](const auto& t) { return t.id == *after; });
    // Example: with targets [a, b, c], after "b" gives c and after "c" wraps to a. An unlisted "x"
    // falls through to a.
    if (at != targets.end()) return std::next(at) == targets.end() ? targets.front() : *std::next(at);
  }
  return targets.front();
}

std::optional<TransferTarget> targetForQuivelId(const std::string& id, const std::vector<TransferTarget>& available,
                                                const SyncDatabase* db) {
  // The snapshot is searched before the database, and the first entry with a matching id wins.
  const auto at = std::find_if(available.begin(), available.end(), [&](const auto& t) { return t.id == id; });
  if (at != available.end()) return *at;
  if (db == nullptr) return std::nullopt;
  // Any std::exception thrown by the read is swallowed, so the id counts as unknown.
  try {
    if (auto display = db->domainDisplay(id)) return TransferTarget{id, display->username, display->name};
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<TransferTarget> fallbackTarget(const std::vector<std::string>& syncedIds,
                                             const std::vector<TransferTarget>& available, const SyncDatabase* db) {
  if (!syncedIds.empty()) return targetForQuivelId(syncedIds.front(), available, db);
  if (available.empty()) return std::nullopt;
  return available.front();
}

std::optional<TransferTarget> defaultTarget(const std::optional<std::string>& defaultId,
                                            const std::vector<TransferTarget>& available,
                                            const std::optional<TransferTarget>& fallback) {
  if (defaultId) {
    const auto at = std::find_if(available.begin(), available.end(), [&](const auto& t) { return t.id == *defaultId; });
    if (at != available.end()) return *at;
  }
  return fallback;
}

TransferTarget resolvedTarget(const TransferDraft& draft, const std::vector<TransferTarget>& available,
                              const SyncDatabase* db) {
  // A stored target is used even if it is absent from the snapshot. Missing username or name
  // become empty strings.
  if (draft.targetQuivelId)
    return {*draft.targetQuivelId, draft.targetQuivelUsername.value_or(""), draft.targetQuivelName.value_or("")};
  if (auto target = targetForQuivelId(draft.domainId, available, db)) return *target;
  // Keeps the draft's domain id, so the result always carries an id even when no lookup knows it.
  return {draft.domainId, "", ""};
}

}  // namespace orvane::app
