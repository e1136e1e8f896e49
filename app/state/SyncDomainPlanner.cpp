/*
 * Decides which file-provider domains to add, rename or remove so they match the quivels to sync.
 * Quivels are first filtered by syncedIds, then matched against the listed domains, with ids and
 * names compared through text::equal; the listed domains missing from the wanted set become
 * removals, sorted through text::less.
 */
#include "app/state/SyncDomainPlanner.h"

#include <algorithm>

#include "platform/text/UnicodeText.h"

namespace orvane::app::SyncDomainPlanner {

namespace {

template <class Range, class Key>
bool containsEquivalent(const Range& range, const std::string& id, Key key) {
  return std::any_of(std::begin(range), std::end(range), [&](const auto& e) { return text::equal(key(e), id); });
}

}  // namespace

std::vector<Action> plan(const std::vector<QuivelDTO>& quivels, const std::optional<std::vector<std::string>>& syncedIds,
                         const ExistingDomains& existing) {
  std::vector<const QuivelDTO*> wanted;
  for (const auto& quivel : quivels) {
    // An id is wanted when any synced id is text::equal to it; with syncedIds absent, every quivel
    // is wanted.
    if (!syncedIds || containsEquivalent(*syncedIds, quivel.id, [](const std::string& id) -> const std::string& { return id; })) {
      wanted.push_back(&quivel);
    }
  }

  std::vector<Action> actions;
  for (const auto* quivel : wanted) {
    auto listed = std::find_if(existing.begin(), existing.end(),
                               [&](const auto& entry) { return text::equal(entry.first, quivel->id); });
    if (listed == existing.end()) {
      actions.push_back({Action::Kind::add, quivel->id, quivel->name});
    } else if (!text::equal(listed->second, quivel->name)) {
      actions.push_back({Action::Kind::rename, quivel->id, quivel->name});
    }
  }

  std::vector<std::string> ids;
  for (const auto& [id, name] : existing) ids.push_back(id);
  // The map's order is bytewise, which can differ from text::less, so the ids are sorted again;
  // for example, a wanted set without b and c over listed domains c and b gives remove b, then
  // remove c.
  std::stable_sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return text::less(a, b); });
  for (const auto& id : ids) {
    if (!containsEquivalent(wanted, id, [](const QuivelDTO* q) -> const std::string& { return q->id; })) {
      actions.push_back({Action::Kind::remove, id, std::nullopt});
    }
  }
  return actions;
}

}  // namespace orvane::app::SyncDomainPlanner
