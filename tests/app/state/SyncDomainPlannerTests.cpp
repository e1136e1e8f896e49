/*
 * Checks SyncDomainPlanner::plan, which compares the quivel list, the stored list of checked
 * quivel ids (nullopt when none is stored) and the domains already registered, and returns add,
 * rename and remove actions. The table pins down the expected order: adds and renames in quivel
 * list order, then removals sorted by code point, with no name on a removal. Duplicate and unknown
 * checked ids are expected to be ignored, and a name spelled with different Unicode composition is
 * expected to match.
 */
#include "app/state/SyncDomainPlanner.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

using SyncDomainPlanner::Action;
using Kind = Action::Kind;
using Ids = std::optional<std::vector<std::string>>;

// Turns actions into text such as "add q2 'Work'; remove a; " so a failing comparison prints
// readably.
std::string describe(const std::vector<Action>& actions) {
  std::string text;
  for (const auto& a : actions) {
    text += a.kind == Kind::add ? "add " : a.kind == Kind::rename ? "rename " : "remove ";
    text += a.quivelId + (a.displayName ? " '" + *a.displayName + "'" : "") + "; ";
  }
  return text;
}

TEST(SyncDomainPlanner, Plans) {
  // The list order q2, q1, q3 is not sorted, so the cases can tell list order apart from id order.
  const std::vector<QuivelDTO> quivels{{"q2", "Work", "ann"}, {"q1", "Caf\xC3\xA9", "ann"}, {"q3", "Home", "ann"}};
  struct Case {
    std::string name;
    Ids synced;
    SyncDomainPlanner::ExistingDomains existing;
    std::vector<Action> expected;
  } cases[] = {
      {"nothing registered, nothing stored: every quivel in list order", std::nullopt, {},
       {{Kind::add, "q2", "Work"}, {Kind::add, "q1", "Caf\xC3\xA9"}, {Kind::add, "q3", "Home"}}},
      {"an empty stored list removes everything, ascending", Ids{std::vector<std::string>{}}, {{"q3", "Home"}, {"q1", "x"}},
       {{Kind::remove, "q1", std::nullopt}, {Kind::remove, "q3", std::nullopt}}},
      {"registered under the same name: nothing", Ids{{"q2"}}, {{"q2", "Work"}}, {}},
      {"the same name written with a combining accent: nothing", Ids{{"q1"}}, {{"q1", "Cafe\xCC\x81"}}, {}},
      {"registered under an older name: rename", Ids{{"q2"}}, {{"q2", "Old"}}, {{Kind::rename, "q2", "Work"}}},
      {"unchecked or no longer listed: remove without a name", Ids{{"q2"}}, {{"q2", "Work"}, {"q3", "Home"}, {"gone", "G"}},
       {{Kind::remove, "gone", std::nullopt}, {Kind::remove, "q3", std::nullopt}}},
      {"removals by code point: upper case first", Ids{std::vector<std::string>{}}, {{"b", "B"}, {"C", "C"}, {"a", "A"}},
       {{Kind::remove, "C", std::nullopt}, {Kind::remove, "a", std::nullopt}, {Kind::remove, "b", std::nullopt}}},
      {"unknown and repeated checked ids count once, in list order", Ids{{"q3", "nope", "q2", "q3"}}, {},
       {{Kind::add, "q2", "Work"}, {Kind::add, "q3", "Home"}}},
      {"adds and renames before removals", Ids{{"q3", "q2"}}, {{"a", "A"}, {"q3", "Old"}},
       {{Kind::add, "q2", "Work"}, {Kind::rename, "q3", "Home"}, {Kind::remove, "a", std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A nullopt for synced is expected to add every quivel, while an empty stored list removes
    // every existing domain.
    auto actions = SyncDomainPlanner::plan(quivels, c.synced, c.existing);
    EXPECT_EQ(actions, c.expected) << describe(actions);
  }
}

}  // namespace
}  // namespace orvane::app
