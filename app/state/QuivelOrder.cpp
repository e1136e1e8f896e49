/*
 * Orders quivel ids in two steps: list order first, then the leftovers sorted by text::less, each
 * id once. primaryId walks candidateOrder and keeps the first id with the highest rank.
 */
#include "app/state/QuivelOrder.h"

#include <algorithm>

#include "platform/text/UnicodeText.h"

namespace orvane::app::QuivelOrder {
namespace {

std::vector<std::string> ascending(std::vector<std::string> ids) {
  // Set iteration is byte order; this re-sort makes leftovers follow text::less instead.
  std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) { return text::less(a, b); });
  return ids;
}

}  // namespace

std::vector<std::string> orderedActiveDomainIds(const std::vector<QuivelDTO>& availableQuivels,
                                                const std::set<std::string>& activeIds) {
  std::vector<std::string> ordered;
  std::set<std::string> taken;
  for (const auto& quivel : availableQuivels)
    if (activeIds.contains(quivel.id) && taken.insert(quivel.id).second) ordered.push_back(quivel.id);
  std::vector<std::string> rest;
  for (const auto& id : activeIds)
    if (!taken.contains(id)) rest.push_back(id);
  for (auto& id : ascending(std::move(rest))) ordered.push_back(std::move(id));
  return ordered;
}

std::vector<std::string> candidateOrder(const std::vector<std::string>& orderedIds, const std::set<std::string>& keys) {
  std::vector<std::string> order;
  std::set<std::string> taken;
  for (const auto& id : orderedIds)
    if (taken.insert(id).second) order.push_back(id);
  std::vector<std::string> extra;
  for (const auto& id : keys)
    if (!taken.contains(id)) extra.push_back(id);
  for (auto& id : ascending(std::move(extra))) order.push_back(std::move(id));
  return order;
}

std::optional<std::string> primaryId(const std::vector<std::string>& orderedIds, const std::set<std::string>& keys,
                                     const std::function<int(const std::string& id)>& rank) {
  std::optional<std::string> best;
  // Ranks must exceed -1: if every keyed id ranks -1 or lower, none is returned even with keys
  // present.
  int bestRank = -1;
  for (const auto& id : candidateOrder(orderedIds, keys)) {
    // candidateOrder also yields ordered ids that have no key; they are skipped before rank is
    // asked.
    if (!keys.contains(id)) continue;
    const int r = rank(id);
    // Strictly greater, so an equal rank later in the order never replaces the earlier id.
    if (r > bestRank) {
      bestRank = r;
      best = id;
    }
  }
  return best;
}

}  // namespace orvane::app::QuivelOrder
