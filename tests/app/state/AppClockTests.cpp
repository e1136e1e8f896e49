/*
 * Tests the AppClock timer contract on the system clock, which fires through the Qt event loop,
 * and on the manual clock, which fires only when advanced. The checks cover deadline order,
 * cancellation, a zero delay not firing inside startTimer, an action that destroys its own timer,
 * and timers started from inside another timer's action.
 */
#include "app/state/AppClock.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

using test::spinUntil;


TEST(SystemAppClock, TimersFireInDeadlineOrderAndCancelledOnesNever) {
  test::qtApplication();
  auto clock = AppClock::system();
  std::vector<int> fired;
  const auto started = clock->bootNow();  // before the timer starts: its 30 ms count from there
  // The late timer is started first, so the firing order can only come from deadlines, not start
  // order.
  auto late = clock->startTimer(30ms, [&] { fired.push_back(2); });
  auto early = clock->startTimer(0ns, [&] { fired.push_back(1); });
  auto cancelled = clock->startTimer(1ms, [&] { fired.push_back(3); });
  EXPECT_TRUE(fired.empty()) << "a zero delay never fires inside startTimer";
  cancelled->cancel();
  ASSERT_TRUE(spinUntil([&] { return fired.size() == 2; }));
  EXPECT_EQ(fired, (std::vector<int>{1, 2}));
  // Checks at least 25 ms passed, a margin below the 30 ms delay.
  EXPECT_GE(clock->bootNow() - started, 25ms);
  EXPECT_FALSE(late->isActive());
  EXPECT_FALSE(cancelled->isActive());
}

TEST(SystemAppClock, AnActionMayDestroyItsOwnTimer) {
  test::qtApplication();
  auto clock = AppClock::system();
  std::unique_ptr<AppTimer> timer;
  bool fired = false;
  // The action resets the only handle to its own timer while it runs; the test passes only if
  // firing survives that.
  timer = clock->startTimer(1ms, [&] {
    timer.reset();
    fired = true;
  });
  ASSERT_TRUE(spinUntil([&] { return fired; }));
  EXPECT_EQ(timer, nullptr);
}

// Trace of advance(8s): a fires at 5 s and starts chained for 6 s, which is still before 8 s and
// so fires too; c was reset and never fires; b remains, 2 s away, and fires on the next advance.
TEST(ManualAppClock, AdvanceFiresDueTimersInOrderIncludingOnesStartedOnTheWay) {
  test::ManualAppClock clock;
  std::vector<std::string> fired;
  std::unique_ptr<AppTimer> chained;
  auto a = clock.startTimer(5s, [&] {
    fired.push_back("a");
    chained = clock.startTimer(1s, [&] { fired.push_back("chained"); });
  });
  auto b = clock.startTimer(10s, [&] { fired.push_back("b"); });
  auto c = clock.startTimer(7s, [&] { fired.push_back("c"); });
  c.reset();
  const auto wall = clock.wallNow();
  clock.advance(8s);
  EXPECT_EQ(fired, (std::vector<std::string>{"a", "chained"}));
  EXPECT_EQ(clock.wallNow() - wall, 8s);
  EXPECT_EQ(clock.nextDelay(), std::optional<std::chrono::nanoseconds>(2s));
  clock.advance(2s);
  EXPECT_EQ(fired.back(), "b");
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace orvane::app
