/*
 * Tests QuivelOrder's two choices. orderedActiveDomainIds keeps the listed quivels that are
 * active, in list order, then appends the active ids no list mentions in ascending order.
 * primaryId picks the candidate whose rank, taken from the callback, is highest. Listed ids come
 * before unlisted ones when ranks tie.
 */
#include "app/state/QuivelOrder.h"

#include <gtest/gtest.h>

#include <map>

namespace orvane::app {
namespace {

// Only the ids and their order matter here; the name and user strings are derived from the id.
std::vector<QuivelDTO> listed(std::vector<std::string> ids) {
  std::vector<QuivelDTO> quivels;
  for (auto& id : ids) quivels.push_back({id, "Name " + id, "user-" + id});
  return quivels;
}

// In the accent case, both forms of é compare as one letter, so "éa" comes before "éx" and both
// come after "f".
TEST(QuivelOrder, ListedActiveIdsFirstThenTheRestAscending) {
  struct Case {
    std::string name;
    std::vector<std::string> available;
    std::set<std::string> active;
    std::vector<std::string> expected;
  } cases[] = {
      {"list order, not id order", {"c", "a", "b"}, {"a", "b", "c"}, {"c", "a", "b"}},
      {"listed but not active is left out", {"a", "b"}, {"b"}, {"b"}},
      {"active but not listed comes after, ascending", {"m"}, {"z", "m", "B", "a"}, {"m", "B", "a", "z"}},
      {"nothing listed: all active ids ascending", {}, {"b", "a"}, {"a", "b"}},
      {"composed and decomposed accents sort as one", {}, {"e\u0301x", "\u00e9a", "f"}, {"f", "\u00e9a", "e\u0301x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuivelOrder::orderedActiveDomainIds(listed(c.available), c.active), c.expected);
  }
}

// Urgency: paused 3, waiting for connection 2, syncing 1, up to date 0.
TEST(QuivelOrder, TheMostUrgentWinsAndTiesGoToTheEarlierCandidate) {
  // Example: ranks 2, 0, 3 for a, b, c give c. Listed m and unlisted a both at rank 1 give m.
  // Listed a given twice is ranked once.
  struct Case {
    std::string name;
    std::vector<std::string> ordered;
    std::map<std::string, int> ranks;  // the coordinators
    std::optional<std::string> expected;
  } cases[] = {
      {"no coordinators, ids given", {"a", "b"}, {}, std::nullopt},
      {"up to date, syncing, syncing", {"a", "b", "c"}, {{"a", 0}, {"b", 1}, {"c", 1}}, "b"},
      {"waiting, up to date, paused", {"a", "b", "c"}, {{"a", 2}, {"b", 0}, {"c", 3}}, "c"},
      {"all up to date: the first listed", {"b", "a"}, {{"a", 0}, {"b", 0}}, "b"},
      {"listed ids without coordinators are skipped", {"x", "y"}, {{"b", 0}, {"a", 0}}, "a"},
      {"an unlisted one loses a tie to a listed one", {"m"}, {{"a", 1}, {"m", 1}}, "m"},
      {"an unlisted one wins only when more urgent", {"m"}, {{"a", 2}, {"m", 1}}, "a"},
      {"a repeated listed id counts once", {"a", "a", "b"}, {{"a", 0}, {"b", 1}}, "b"},
  };
  // keys holds exactly the ids that have ranks, so the callback's at() is only reached for ids
  // with coordinators; at() would throw otherwise.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> keys;
    for (const auto& [id, rank] : c.ranks) keys.insert(id);
    EXPECT_EQ(QuivelOrder::primaryId(c.ordered, keys, [&](const std::string& id) { return c.ranks.at(id); }),
              c.expected);
  }
}

}  // namespace
}  // namespace orvane::app
