#include "app/state/HintAuthBackoffStore.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

TEST(HintAuthBackoffStore, RefreshesOnlyAfterTheWaitOfEachStepAndStartsOverAfterTwoMinutes) {
  const BootClock::time_point start{std::chrono::hours(5)};
  struct Step {
    std::chrono::seconds at;  // since the first error
    bool proceed;
    int attempts;  // stored afterwards
    std::chrono::seconds lastAttemptAt;
  };
  const Step steps[] = {
      {0s, true, 1, 0s},      // first error
      {3s, false, 1, 0s},     // within 4 s
      {5s, true, 2, 5s},      // 4 s passed: counted from the last refresh, not the last error
      {12s, false, 2, 5s},    // 7 s < 8 s
      {13s, true, 3, 13s},    // 8 s
      {28s, false, 3, 13s},   // 15 s < 16 s
      {29s, true, 4, 29s},    // 16 s
      {61s, true, 5, 61s},    // 32 s
      {120s, false, 5, 61s},  // 59 s < 60 s
      {121s, true, 6, 121s},  // 60 s, the cap
      {181s, true, 7, 181s},  // 60 s again
      {302s, true, 1, 302s},  // 121 s: the run starts over
      {305s, false, 1, 302s},
  };
  HintAuthBackoffStore store;
  for (const auto& s : steps) {
    SCOPED_TRACE("error at +" + std::to_string(s.at.count()) + " s");
    const auto decision = store.decide("q1", start + s.at);
    EXPECT_EQ(decision.proceed, s.proceed);
    const HintAuthBackoffStore::Entry expected{s.attempts, start + s.lastAttemptAt};
    EXPECT_EQ(decision.next, expected);
    EXPECT_EQ(store.entry("q1"), expected);
  }
}

TEST(HintAuthBackoffStore, KeepsOneRunPerQuivel) {
  const BootClock::time_point t{std::chrono::hours(5)};
  HintAuthBackoffStore store;
  EXPECT_TRUE(store.decide("q1", t).proceed);
  EXPECT_FALSE(store.decide("q1", t + 1s).proceed);
  EXPECT_TRUE(store.decide("q2", t + 1s).proceed) << "another quivel's errors do not delay this one";
  EXPECT_EQ(store.entry("q2")->attempts, 1);
  EXPECT_EQ(store.entry("q3"), std::nullopt);
}

TEST(HintAuthBackoffStore, WaitsDoubleFromFourSecondsUpToOneMinute) {
  const std::pair<int, std::chrono::seconds> cases[] = {{1, 4s}, {2, 8s}, {3, 16s}, {4, 32s}, {5, 60s}, {6, 60s}, {1000, 60s}};
  for (const auto& [attempts, wait] : cases) {
    SCOPED_TRACE(attempts);
    EXPECT_EQ(HintAuthBackoffStore::waitAfter(attempts), wait);
  }
}

}  // namespace
}  // namespace orvane::app
