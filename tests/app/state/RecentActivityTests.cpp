/*
 * Tests mergedRecentActivity, which joins each quivel's activity into one list of at most five,
 * newest first. Equal times follow the quivel order, and within one quivel they follow its own
 * list order. Ids that are not listed come after listed ones, in ascending order. The file also
 * checks the singular and plural activity texts, and that SyncStatus equality compares both the
 * case and its value.
 */
#include "app/state/RecentActivity.h"

#include <gtest/gtest.h>

#include "app/state/SyncStatus.h"

namespace orvane::app {
namespace {

using Clock = std::chrono::system_clock;

// Entries are placed a whole number of seconds after the clock's epoch, so cases can compare times
// as small integers.
ActivityEntry entry(std::string text, int second) {
  return ActivityEntry{std::move(text), Clock::time_point(std::chrono::seconds(second)), ActivityDirection::fromWeb};
}

// Reduces the merged list to its texts, so a failure shows the order directly.
std::vector<std::string> texts(const ActivityList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.text);
  return out;
}

TEST(MergedRecentActivity, OrdersByTimeThenQuivelOrderAndKeepsFive) {
  struct Case {
    const char* name;
    std::vector<std::string> orderedIds;
    std::map<std::string, ActivityList> activity;
    std::vector<std::string> expected;
  };
  // In the fifteen-entry case the times run 1 to 15 across a, b and c. The five newest, 15 down to
  // 11, alternate between quivels.
  const std::vector<Case> cases = {
      {"no coordinators", {"a"}, {}, {}},
      {"only empty lists", {"a", "b"}, {{"a", {}}, {"b", {}}}, {}},
      {"listed id without coordinator is skipped", {"x", "a"}, {{"a", {entry("a1", 1)}}}, {"a1"}},
      {"id listed twice contributes once", {"a", "a"}, {{"a", {entry("a1", 1)}}}, {"a1"}},
      {"equal times follow the id list", {"b", "a"}, {{"a", {entry("a1", 5)}}, {"b", {entry("b1", 5)}}}, {"b1", "a1"}},
      {"equal times in one quivel keep its order", {"a"}, {{"a", {entry("first", 5), entry("second", 5)}}},
       {"first", "second"}},
      {"unlisted ids come after listed ones, ascending",
       {"m"},
       {{"z", {entry("z1", 5)}}, {"c", {entry("c1", 5)}}, {"m", {entry("m1", 5)}}},
       {"m1", "c1", "z1"}},
      {"newest first across quivels",
       {"a", "b"},
       {{"a", {entry("a9", 9), entry("a2", 2)}}, {"b", {entry("b5", 5)}}},
       {"a9", "b5", "a2"}},
      {"five newest of fifteen",
       {"a", "b", "c"},
       {{"a", {entry("a15", 15), entry("a12", 12), entry("a9", 9), entry("a6", 6), entry("a3", 3)}},
        {"b", {entry("b14", 14), entry("b11", 11), entry("b8", 8), entry("b5", 5), entry("b2", 2)}},
        {"c", {entry("c13", 13), entry("c10", 10), entry("c7", 7), entry("c4", 4), entry("c1", 1)}}},
       {"a15", "b14", "c13", "a12", "b11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(mergedRecentActivity(c.orderedIds, c.activity)), c.expected);
  }
}

TEST(ActivityTexts, CountAndNoun) {
  EXPECT_EQ(uploadedActivityText(1), "1 item uploaded to Orvane");
  EXPECT_EQ(uploadedActivityText(2), "2 items uploaded to Orvane");
  EXPECT_EQ(webUpdateActivityText(1), "1 item updated from the web");
  EXPECT_EQ(webUpdateActivityText(12), "12 items updated from the web");
}

// upToDate with and without a time differ, so the time is part of equality. Two paused messages
// also differ. Only the "Paused" message counts as a user pause.
TEST(SyncStatusEquality, CaseAndValueBothCount) {
  const auto at = Clock::time_point(std::chrono::seconds(10));
  EXPECT_NE(SyncStatus::upToDate(), SyncStatus::upToDate(at));
  EXPECT_EQ(SyncStatus::upToDate(at), SyncStatus::upToDate(at));
  EXPECT_NE(SyncStatus::paused("Paused"), SyncStatus::paused("Sync is failing repeatedly \u2014 retrying"));
  EXPECT_TRUE(SyncStatus::paused("Paused").isUserPause());
  EXPECT_FALSE(SyncStatus::paused("cursor kept expiring after 3 attempts").isUserPause());
  EXPECT_NE(SyncStatus::syncing(), SyncStatus::waitingForConnection());
}

}  // namespace
}  // namespace orvane::app
